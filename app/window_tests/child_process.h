#pragma once

#include <sys/types.h>

#include <map>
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

 private:
  pid_t pid_ = -1;
};

}  // namespace quorvane::window_tests
