/*
 * Runs another program as a child process, learns its address from the first line it prints, and
 * on stopping it reports the CPU time it used. start() spawns the child with its stdout on a pipe
 * and its stderr in the log file, then waits for the address line. The object owns the process and
 * the read end of the pipe; `pid_` turns to -1 once the child has been waited for, which is how
 * stop() and the destructor know that nothing is left to end.
 */
#include "bench/fake_platform_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace quorvane::bench {

namespace {

constexpr std::string_view kUrlPrefix = "fake-platform url=";

// `limit` covers the whole line, not each byte. The line is returned without its newline.
std::expected<std::string, std::string> readFirstLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected("no address line in time");
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    // A timeout and an interrupted call both go round again, and the deadline check above decides
    // whether to give up.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got <= 0) return std::unexpected("the program ended before naming its address");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

std::expected<std::unique_ptr<FakePlatformProcess>, std::string> FakePlatformProcess::start(
    const std::string& program, const std::string& logPath) {
  int out[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the child; the copy made by dup2 on its
  // stdout does not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--log"), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy left open, the read would never see the end of the pipe if the child died
  // early.
  close(out[1]);
  // posix_spawn returns the error number itself and need not set errno.
  if (spawned != 0) {
    close(out[0]);
    return std::unexpected(program + ": " + std::strerror(spawned));
  }
  // Ownership passes to the object before the steps that can fail, so the early returns below end
  // the child and close the pipe through the destructor.
  std::unique_ptr<FakePlatformProcess> process(new FakePlatformProcess(pid, out[0]));
  auto line = readFirstLine(out[0], std::chrono::seconds(10));
  if (!line) return std::unexpected(line.error());
  if (!line->starts_with(kUrlPrefix)) return std::unexpected("unexpected first line: " + *line);
  process->baseUrl_ = line->substr(kUrlPrefix.size());
  return process;
}

std::expected<std::chrono::microseconds, std::string> FakePlatformProcess::stop() {
  if (pid_ < 0) return std::unexpected("already stopped");
  kill(pid_, SIGTERM);
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, whereas getrusage would add up all the children
  // waited for.
  const pid_t ended = wait4(pid_, &status, 0, &usage);
  pid_ = -1;
  if (ended < 0) return std::unexpected(std::strerror(errno));
  auto micros = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

FakePlatformProcess::~FakePlatformProcess() {
  if (pid_ >= 0) (void)stop();
  if (stdoutFd_ >= 0) close(stdoutFd_);
}

}  // namespace quorvane::bench
