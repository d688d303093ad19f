#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quorvane::shell {

// What the worker is asked before the window closes: closing ends the process,
// and with it every task still claiming. Each shell only shows it.
struct CloseQuestion {
  std::string title;
  std::string text;
  std::string closeButton;
  std::string cancelButton;
};

// The question for closing with `runningTasks` tasks running; none (close at
// once) when no task runs.
std::optional<CloseQuestion> closeQuestion(std::size_t runningTasks);

}  // namespace quorvane::shell
