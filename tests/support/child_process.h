// A program of ours or of the system run as a child, for tests and benchmarks: its output on
// pipes (or left on ours), asked to stop the way its user would ask, and reaped with its exit
// status and CPU time. posix_spawn on Linux (child_process_posix.cpp), CreateProcess on Windows
// (child_process_windows.cpp).
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test_support {

struct ChildOptions {
  // Added to, and overriding, this process's own environment.
  std::map<std::string, std::string> environment{};
  // Standard output and error on pipes, for readLine and drain; otherwise the child writes to
  // this process's own, as a program started from a terminal would.
  bool captureOutput = true;
  // With captureOutput: standard error into this file (created private to the user) instead.
  std::string stderrPath{};
};

struct ChildEnd {
  std::optional<int> exitCode{};     // nothing when it ended by a signal or was killed
  bool killed = false;               // it did not end on the stop request in time
  std::chrono::microseconds cpu{0};  // user plus system, every thread the child ever had
};

class ChildProcess {
 public:
  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::hours(24);

  // argv[0] is the program: a path, or a name looked up on PATH. Standard input reads nothing.
  explicit ChildProcess(const std::vector<std::string>& argv, ChildOptions options = {});
  // Asks a child still running to stop and waits for it a few seconds before killing it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
  // The process id, for reading its figures from the system; -1 once reaped.
  long pid() const;

  // The next line of standard output, ending in "\n" whatever the program ended it with; empty
  // once output has ended.
  std::string readLine();
  // The same, or an error when no whole line came within `limit` or output ended before one.
  std::expected<std::string, std::string> readLineWithin(std::chrono::milliseconds limit);
  // Everything still to come on standard output and then standard error, until the program ends.
  std::string drain();
  // From now on standard output is read and dropped on a thread of this object's, so that the
  // child never stalls on a full pipe.
  void discardOutput();

  // Asks the program to stop as its user would (SIGTERM on Linux; on Windows the stop event the
  // tools' StopRequests wait on), waits up to `grace`, then kills it.
  std::expected<ChildEnd, std::string> stop(std::chrono::milliseconds grace = kNoLimit);
  // stop(), as the program's exit status: nothing when it did not exit by itself.
  std::optional<int> terminate();
  // Waits for the program to end by itself: its exit status, or nothing when it was not started
  // or did not exit.
  std::optional<int> wait();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quorvane::test_support
