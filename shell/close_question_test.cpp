#include "shell/close_question.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace quorvane::shell {
namespace {

TEST(CloseQuestion, AsksOnlyWhileTasksRunAndCountsThem) {
  struct Case {
    std::size_t running;
    std::optional<std::string> text;  // nullopt: the window closes at once
  };
  const Case cases[] = {
      {0, std::nullopt},
      {1, "1 个任务正在运行，关闭窗口将停止认领"},
      {2, "2 个任务正在运行，关闭窗口将停止认领"},
      {12, "12 个任务正在运行，关闭窗口将停止认领"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running);
    const auto question = closeQuestion(c.running);
    ASSERT_EQ(question.has_value(), c.text.has_value());
    if (!question) continue;
    EXPECT_EQ(question->text, *c.text);
    EXPECT_EQ(question->closeButton, "关闭");
    EXPECT_EQ(question->cancelButton, "取消");
  }
}

}  // namespace
}  // namespace quorvane::shell
