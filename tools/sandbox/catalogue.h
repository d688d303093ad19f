// The stages, subjects and item types that the default label groups offer and that sandbox items
// are drawn from, so the two always agree.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvane::fake {

struct Option {
  std::int64_t id;
  std::string_view name;
};

inline constexpr std::array kSteps{Option{1, "小学"}, Option{2, "初中"}, Option{3, "高中"}};

inline constexpr std::array kSubjects{Option{1, "语文"}, Option{2, "数学"}, Option{3, "英语"},
                                      Option{4, "物理"}, Option{5, "化学"}, Option{6, "生物"},
                                      Option{7, "历史"}, Option{8, "地理"}, Option{9, "政治"}};

inline constexpr std::array kClueTypes{Option{1, "单题"}, Option{2, "试卷"}, Option{3, "讲解视频"}};

inline constexpr Option kStateWaiting{1, "待领取"};

}  // namespace quorvane::fake
