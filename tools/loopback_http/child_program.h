// For tests: a program started with its standard output and error on pipes, the way a tool that
// runs it would see it. posix_spawn on Linux (child_program_posix.cpp), CreateProcess on Windows
// (child_program_windows.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quorvane::loopback::testing {

class ChildProgram {
 public:
  ChildProgram(const std::string& program, const std::vector<std::string>& args);
  // Kills the program if it still runs.
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool started() const;
  // The next line of standard output, ending in "\n" whatever the program
  // ended it with; empty once output has ended.
  std::string readLine();
  // Everything still to come on standard output and then standard error, until the program ends.
  std::string drain();
  // Asks the program to stop as its user would (SIGTERM on Linux; on Windows the stop event the
  // tools' StopRequests wait on) and waits for it: its exit status, or -1 when it did not exit.
  int terminate();
  int wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvane::loopback::testing
