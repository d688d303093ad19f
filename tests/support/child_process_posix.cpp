#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "tests/support/child_lines.h"
#include "tests/support/child_process.h"

extern char** environ;

namespace quorvane::test_support {

namespace {

using Clock = std::chrono::steady_clock;

// What a child still running when its owner goes gets to end by itself.
constexpr std::chrono::seconds kEndGrace{10};

std::chrono::microseconds cpuOf(const rusage& usage) {
  auto micros = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// This process's environment with `overrides` laid over it, as "NAME=value" entries.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals != nullptr)
      merged[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
  }
  for (const auto& [name, value] : overrides) merged[name] = value;
  std::vector<std::string> entries;
  entries.reserve(merged.size());
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  return entries;
}

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  ChildLines lines;
  std::thread discard;

  // More of standard output into `lines`, waiting no later than `deadline`.
  ChildLines::Read readMore(Clock::time_point deadline) {
    if (lines.ended() || out < 0) return ChildLines::Read::Ended;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ChildLines::Read::Late;
    pollfd ready{.fd = out, .events = POLLIN, .revents = 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) return ChildLines::Read::More;
    if (polled == 0) return ChildLines::Read::Late;
    std::array<char, 4096> chunk{};
    const ssize_t got = read(out, chunk.data(), chunk.size());
    if (got <= 0) {
      lines.end();
      return ChildLines::Read::Ended;
    }
    lines.add(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    return ChildLines::Read::More;
  }

  // Reaps the child, blocking when `block`; false while it still runs.
  bool reap(bool block, int& status, rusage& usage, int& error) {
    const pid_t ended = wait4(pid, &status, block ? 0 : WNOHANG, &usage);
    if (ended == 0) return false;
    error = ended < 0 ? errno : 0;
    pid = -1;
    // The pipe is at its end once the child is gone.
    if (discard.joinable()) discard.join();
    return true;
  }
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, ChildOptions options)
    : state_(std::make_unique<State>()) {
  if (argv.empty()) return;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  const bool pipeErr = options.captureOutput && options.stderrPath.empty();
  if (options.captureOutput && pipe2(out, O_CLOEXEC) != 0) return;
  if (pipeErr && pipe2(err, O_CLOEXEC) != 0) {
    closeFd(out[0]);
    closeFd(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.captureOutput) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (pipeErr) {
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  } else if (options.captureOutput) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }

  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);
  std::vector<std::string> envText;
  std::vector<char*> envp;
  char** env = environ;
  if (!options.environment.empty()) {
    envText = mergedEnvironment(options.environment);
    for (auto& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    env = envp.data();
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), env) == 0) state_->pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The child holds its own copies; with ours closed, reads end when the child's output does.
  closeFd(out[1]);
  closeFd(err[1]);
  state_->out = out[0];
  state_->err = err[0];
}

ChildProcess::~ChildProcess() {
  if (state_->pid > 0) {
    // A child that writes into a pipe nobody reads any more could not end by itself.
    if (!state_->discard.joinable()) closeFd(state_->out);
    closeFd(state_->err);
    (void)stop(kEndGrace);
  }
  if (state_->discard.joinable()) state_->discard.join();
  closeFd(state_->out);
  closeFd(state_->err);
}

bool ChildProcess::started() const {
  return state_->pid > 0;
}

long ChildProcess::pid() const {
  return state_->pid;
}

std::string ChildProcess::readLine() {
  auto line = readLineWithin(kNoLimit);
  return line ? std::move(*line) : state_->lines.takeRest();
}

std::expected<std::string, std::string> ChildProcess::readLineWithin(
    std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  return state_->lines.next([&] { return state_->readMore(deadline); });
}

std::string ChildProcess::drain() {
  while (state_->readMore(Clock::now() + kNoLimit) != ChildLines::Read::Ended) {
  }
  std::string all = state_->lines.takeRest();
  std::array<char, 4096> chunk{};
  ssize_t got = 0;
  while (state_->err >= 0 && (got = read(state_->err, chunk.data(), chunk.size())) > 0)
    all.append(chunk.data(), static_cast<std::size_t>(got));
  return all;
}

void ChildProcess::discardOutput() {
  if (state_->out < 0 || state_->discard.joinable()) return;
  state_->discard = std::thread([fd = state_->out] {
    std::array<char, 4096> sink{};
    while (read(fd, sink.data(), sink.size()) > 0) {
    }
  });
}

std::expected<ChildEnd, std::string> ChildProcess::stop(std::chrono::milliseconds grace) {
  if (state_->pid <= 0) return std::unexpected("the program is not running");
  ChildEnd end;
  kill(state_->pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  int status = 0;
  rusage usage{};
  int error = 0;
  // wait4 has no time limit of its own, so the grace is polled.
  bool ended = false;
  while (!(ended = state_->reap(false, status, usage, error)) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!ended) {
    end.killed = true;
    kill(state_->pid, SIGKILL);
    state_->reap(true, status, usage, error);
  }
  if (error != 0) return std::unexpected(std::strerror(error));
  end.cpu = cpuOf(usage);
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  return end;
}

std::optional<int> ChildProcess::terminate() {
  auto end = stop();
  return end ? end->exitCode : std::nullopt;
}

std::optional<int> ChildProcess::wait() {
  if (state_->pid <= 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  int error = 0;
  state_->reap(true, status, usage, error);
  if (error != 0 || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace quorvane::test_support
