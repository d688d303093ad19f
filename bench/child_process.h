// A program run as a child, told apart from the benchmark so that its CPU time, threads and
// memory are its own: started with its stdout on a pipe until it names its address, stopped with
// SIGTERM and reaped with wait4 for its CPU time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::bench {

struct ChildEnd {
  std::chrono::microseconds cpu{0};  // user plus system, every thread the child ever had
  bool exitedCleanly = false;        // exit status 0 after SIGTERM
  bool killed = false;               // it did not end on SIGTERM in time and got SIGKILL
};

class ChildProcess {
 public:
  // Runs `argv` (argv[0] is the program's path) with stderr going to `stderrPath`, and waits up
  // to `limit` for its first stdout line. Later output is read and dropped, so that the child
  // never stalls on a full pipe.
  static std::expected<std::unique_ptr<ChildProcess>, std::string> start(
      const std::vector<std::string>& argv, const std::string& stderrPath,
      std::chrono::milliseconds limit);

  // Kills the child if stop() was not called.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& firstLine() const { return firstLine_; }

  // SIGTERM, then wait4 for at most `grace` before SIGKILL.
  std::expected<ChildEnd, std::string> stop(std::chrono::milliseconds grace);

 private:
  ChildProcess(pid_t pid, int stdoutFd) : pid_(pid), stdoutFd_(stdoutFd) {}
  void drainStdout();

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string firstLine_;
  std::thread drain_;
};

}  // namespace quorvane::bench
