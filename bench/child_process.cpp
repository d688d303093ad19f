/*
 * Spawns a program with its stdout on a pipe, waits for its first line, then drains the rest on a
 * thread until the child ends. Stopping sends SIGTERM, turns to SIGKILL after the grace period,
 * and collects the CPU time while reaping. A pid_ of -1 means the child has been reaped, which
 * both stop and the destructor check before signalling.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace quorvane::bench {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::microseconds cpuOf(const rusage& usage) {
  auto micros = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// Reads up to the first newline; what follows it in the same read is not needed by anyone.
std::expected<std::string, std::string> readFirstLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = Clock::now() + limit;
  std::array<char, 512> chunk{};
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::unexpected("no first line in time");
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    // A timeout or an interrupted poll goes back to the top, where the remaining time is worked
    // out again and the deadline decides.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got <= 0) return std::unexpected("the program ended before its first line");
    const std::string_view text(chunk.data(), static_cast<std::size_t>(got));
    const std::size_t newline = text.find('\n');
    // Without a newline, substr takes the whole chunk, so a line split over several reads is
    // joined: "ab" then "c\n" gives "abc".
    line.append(text.substr(0, newline));
    if (newline != std::string_view::npos) return line;
  }
}

}  // namespace

std::expected<std::unique_ptr<ChildProcess>, std::string> ChildProcess::start(
    const std::vector<std::string>& argv, const std::string& stderrPath,
    std::chrono::milliseconds limit) {
  if (argv.empty()) return std::unexpected("no program");
  int out[2] = {-1, -1};
  // Close-on-exec keeps the two pipe descriptors out of the child. The dup2 onto stdout makes a
  // copy without that flag, so stdout alone stays open there.
  if (pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, so the message below is made
  // from spawned.
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the pipe would never reach its end after the child
  // exits and the drain thread would read forever.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::unexpected(argv[0] + ": " + std::strerror(spawned));
  }
  // From here the object owns the pid and the pipe, so a missing first line returns through the
  // destructor, which kills and reaps the child.
  std::unique_ptr<ChildProcess> child(new ChildProcess(pid, out[0]));
  auto line = readFirstLine(out[0], limit);
  if (!line) return std::unexpected(argv[0] + ": " + line.error());
  child->firstLine_ = std::move(*line);
  // Started after the first line has been read, so the pipe never has two readers at once.
  child->drain_ = std::thread(&ChildProcess::drainStdout, child.get());
  return child;
}

void ChildProcess::drainStdout() {
  std::array<char, 4096> sink{};
  while (read(stdoutFd_, sink.data(), sink.size()) > 0) {
  }
}

std::expected<ChildEnd, std::string> ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ < 0) return std::unexpected("already stopped");
  ChildEnd end;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + grace;
  int status = 0;
  rusage usage{};
  pid_t ended = 0;
  // wait4 has no time limit of its own, so the grace is polled.
  while ((ended = wait4(pid_, &status, WNOHANG, &usage)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    end.killed = true;
    kill(pid_, SIGKILL);
    ended = wait4(pid_, &status, 0, &usage);
  }
  // Saved now because joining the thread may change errno before it is reported.
  const int waitError = errno;
  // The pid is no longer ours after reaping and the system may reuse it, so the destructor must
  // not signal it.
  pid_ = -1;
  if (drain_.joinable()) drain_.join();  // the pipe is at its end once the child is gone
  if (ended < 0) return std::unexpected(std::strerror(waitError));
  end.cpu = cpuOf(usage);
  end.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return end;
}

ChildProcess::~ChildProcess() {
  if (pid_ >= 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  // The thread reads from stdoutFd_, so it has to finish before the descriptor is closed.
  if (drain_.joinable()) drain_.join();
  if (stdoutFd_ >= 0) close(stdoutFd_);
}

}  // namespace quorvane::bench
