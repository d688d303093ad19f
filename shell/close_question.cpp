#include "shell/close_question.h"

#include <string>

namespace quorvane::shell {

std::optional<CloseQuestion> closeQuestion(std::size_t runningTasks) {
  if (runningTasks == 0) return std::nullopt;
  return CloseQuestion{
      .title = "关闭窗口",
      .text = std::to_string(runningTasks) + " 个任务正在运行，关闭窗口将停止认领",
      .closeButton = "关闭",
      .cancelButton = "取消",
  };
}

}  // namespace quorvane::shell
