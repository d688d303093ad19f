/*
 * Starts a program with the test's environment plus overrides, and reaps it either in waitForExit
 * or in the destructor. A positive pid_ means there is a child still to wait for.
 */
#include "app/window_tests/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace quorvane::window_tests {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c".
    const char* equals = std::strchr(*entry, '=');
    if (equals) merged[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
  }
  for (const auto& [name, value] : environment) merged[name] = value;

  std::vector<std::string> envText;
  for (const auto& [name, value] : merged) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken once envText has stopped growing, since growth could move the strings.
  for (auto& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  pid_t pid = -1;
  if (posix_spawnp(&pid, argp[0], nullptr, nullptr, argp.data(), envp.data()) == 0) pid_ = pid;
}

std::optional<int> ChildProcess::waitForExit() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  const pid_t ended = waitpid(pid_, &status, 0);
  // Cleared so that the destructor does not signal a pid that has already been reaped.
  pid_ = -1;
  if (ended <= 0 || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace quorvane::window_tests
