#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane::backend {

// The backend's diagnostic log: one line per message, each beginning with the
// local date and time ("2024/05/01 08:30:00 "). Standard error by default.
// Thread-safe. Callers never pass a login cookie; line breaks inside a message
// are escaped so that one message stays one line.
class Logger {
 public:
  using Sink = std::function<void(std::string_view line)>;

  Logger();  // standard error, flushed per line
  explicit Logger(Sink sink);

  void log(std::string_view message) const;

  // "2024/05/01 08:30:00 " for `when`, in local time.
  static std::string prefix(std::chrono::system_clock::time_point when);

 private:
  std::shared_ptr<const Sink> sink_;
};

}  // namespace quorvane::backend
