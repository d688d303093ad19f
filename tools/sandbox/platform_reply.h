// The JSON envelope that every platform reply uses: errno, errmsg, data.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvane::fake {

inline constexpr std::int64_t kErrnoNotLoggedIn = 10001;
inline constexpr std::int64_t kErrnoAlreadyClaimed = 10002;
inline constexpr std::int64_t kErrnoNoSuchItem = 10003;
inline constexpr std::int64_t kErrnoBadParameters = 10004;

inline std::string envelope(std::int64_t errnoValue, std::string_view errmsg,
                            nlohmann::ordered_json data) {
  nlohmann::ordered_json reply;
  reply["errno"] = errnoValue;
  reply["errmsg"] = errmsg;
  reply["data"] = std::move(data);
  return reply.dump();
}

inline std::string notLoggedInReply() {
  return envelope(kErrnoNotLoggedIn, "未登录", nullptr);
}

}  // namespace quorvane::fake
