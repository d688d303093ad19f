#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::window_tests {

// A program started by a test, ended (SIGTERM, then waited for) when the
// object goes.
class ChildProcess {
 public:
  // `environment` is added to, and overrides, the test's own environment.
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& environment);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits for the program to end by itself and gives its exit status, or
  // nothing when it was not started or ended by a signal.
  std::optional<int> waitForExit();

 private:
  pid_t pid_ = -1;
};

}  // namespace quorvane::window_tests
