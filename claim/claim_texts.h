#pragma once

#include <string_view>

// What a claim pass records as the claimer's last error; the worker reads
// these in the window, so they are the platform's language.
namespace quorvane::claim::texts {

inline constexpr auto kListRequestFailed = "获取任务列表出错：{}";
inline constexpr auto kListRefused = "获取任务列表失败：{}";
inline constexpr std::string_view kNothingToClaim = "线索池中没任务";
inline constexpr auto kClaimsFailed = "认领任务出错：{}";
inline constexpr std::string_view kNoClaimReply = "没有有效的认领响应";

}  // namespace quorvane::claim::texts
