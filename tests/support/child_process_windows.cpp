#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <utility>

#include "tests/support/child_lines.h"
#include "tests/support/child_process.h"
#include "tools/loopback_http/stop_requests.h"

namespace quorvane::test_support {

namespace {

using Clock = std::chrono::steady_clock;

// What a child still running when its owner goes gets to end by itself.
constexpr std::chrono::seconds kEndGrace{10};

// One argument as the C runtime's command-line parser reads it back.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// This process's environment with `overrides` laid over it, as the block CreateProcess takes:
// "NAME=value" entries, each ended by a NUL, and one more NUL at the end.
std::string environmentBlock(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> merged;
  if (char* own = GetEnvironmentStringsA(); own != nullptr) {
    for (const char* entry = own; *entry != '\0'; entry += std::strlen(entry) + 1) {
      // Entries such as "=C:=C:\\" name a drive's current folder; the name starts after the '='.
      const char* equals = std::strchr(entry + 1, '=');
      if (equals != nullptr)
        merged[std::string(entry, static_cast<std::size_t>(equals - entry))] = equals + 1;
    }
    FreeEnvironmentStringsA(own);
  }
  for (const auto& [name, value] : overrides) merged[name] = value;
  std::string block;
  for (const auto& [name, value] : merged) {
    block += name + "=" + value;
    block += '\0';
  }
  block += '\0';
  return block;
}

void closeHandle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

std::chrono::microseconds microsOf(const FILETIME& time) {
  ULARGE_INTEGER ticks{};
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  return std::chrono::microseconds(ticks.QuadPart / 10);  // 100 ns ticks
}

}  // namespace

struct ChildProcess::State {
  PROCESS_INFORMATION process{};
  HANDLE out = nullptr;
  HANDLE err = nullptr;
  ChildLines lines;
  std::thread discard;

  // More of standard output into `lines`, waiting no later than `deadline`. Anonymous pipes
  // have no wait with a limit, so a bounded wait peeks at them.
  ChildLines::Read readMore(Clock::time_point deadline, bool bounded) {
    if (lines.ended() || out == nullptr) return ChildLines::Read::Ended;
    while (bounded) {
      DWORD waiting = 0;
      if (!PeekNamedPipe(out, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) break;
      if (Clock::now() >= deadline) return ChildLines::Read::Late;
      Sleep(5);
    }
    std::array<char, 4096> chunk;
    DWORD got = 0;
    if (!ReadFile(out, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) || got == 0) {
      lines.end();
      return ChildLines::Read::Ended;
    }
    lines.add(std::string_view(chunk.data(), got));
    return ChildLines::Read::More;
  }

  // After the process has ended: its end, and the handles closed.
  ChildEnd ended(bool killed) {
    ChildEnd end;
    end.killed = killed;
    DWORD code = 0;
    if (!killed && GetExitCodeProcess(process.hProcess, &code))
      end.exitCode = static_cast<int>(code);
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user))
      end.cpu = microsOf(kernel) + microsOf(user);
    closeHandle(process.hProcess);
    closeHandle(process.hThread);
    // The pipe is at its end once the child is gone.
    if (discard.joinable()) discard.join();
    return end;
  }
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, ChildOptions options)
    : state_(std::make_unique<State>()) {
  if (argv.empty()) return;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE outWrite = nullptr;
  HANDLE errWrite = nullptr;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (options.captureOutput) {
    const bool errToFile = !options.stderrPath.empty();
    const bool piped = CreatePipe(&state_->out, &outWrite, &inheritable, 0) &&
                       (errToFile || CreatePipe(&state_->err, &errWrite, &inheritable, 0));
    if (piped && errToFile) {
      errWrite = CreateFileA(options.stderrPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (!piped || errWrite == INVALID_HANDLE_VALUE) {
      closeHandle(input);
      closeHandle(outWrite);
      closeHandle(errWrite);
      return;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(state_->out, HANDLE_FLAG_INHERIT, 0);
    if (state_->err != nullptr) SetHandleInformation(state_->err, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
  }
  std::string commandLine = quoted(argv[0]);
  for (std::size_t i = 1; i < argv.size(); ++i) commandLine += " " + quoted(argv[i]);
  std::string environment;
  if (!options.environment.empty()) environment = environmentBlock(options.environment);
  // No application name: a bare name is looked up on PATH, as posix_spawnp does.
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                      environment.empty() ? nullptr : environment.data(), nullptr, &startup,
                      &state_->process)) {
    state_->process = {};
  }
  // The child holds its own copies; with ours closed, reads end when the child's output does.
  closeHandle(input);
  closeHandle(outWrite);
  closeHandle(errWrite);
}

ChildProcess::~ChildProcess() {
  if (state_->process.hProcess != nullptr) {
    // A child that writes into a pipe nobody reads any more could not end by itself.
    if (!state_->discard.joinable()) closeHandle(state_->out);
    closeHandle(state_->err);
    (void)stop(kEndGrace);
  }
  if (state_->discard.joinable()) state_->discard.join();
  closeHandle(state_->process.hProcess);
  closeHandle(state_->process.hThread);
  closeHandle(state_->out);
  closeHandle(state_->err);
}

bool ChildProcess::started() const {
  return state_->process.hProcess != nullptr;
}

long ChildProcess::pid() const {
  return state_->process.hProcess != nullptr ? static_cast<long>(state_->process.dwProcessId) : -1;
}

std::string ChildProcess::readLine() {
  auto line = readLineWithin(kNoLimit);
  return line ? std::move(*line) : state_->lines.takeRest();
}

std::expected<std::string, std::string> ChildProcess::readLineWithin(
    std::chrono::milliseconds limit) {
  const bool bounded = limit < kNoLimit;
  const auto deadline = Clock::now() + limit;
  return state_->lines.next([&] { return state_->readMore(deadline, bounded); });
}

std::string ChildProcess::drain() {
  while (state_->readMore(Clock::now(), false) != ChildLines::Read::Ended) {
  }
  std::string all = state_->lines.takeRest();
  std::array<char, 4096> chunk;
  DWORD got = 0;
  while (state_->err != nullptr &&
         ReadFile(state_->err, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
         got > 0) {
    all.append(chunk.data(), got);
  }
  return all;
}

void ChildProcess::discardOutput() {
  if (state_->out == nullptr || state_->discard.joinable()) return;
  state_->discard = std::thread([pipe = state_->out] {
    std::array<char, 4096> sink;
    DWORD got = 0;
    while (ReadFile(pipe, sink.data(), static_cast<DWORD>(sink.size()), &got, nullptr) && got > 0) {
    }
  });
}

std::expected<ChildEnd, std::string> ChildProcess::stop(std::chrono::milliseconds grace) {
  const HANDLE process = state_->process.hProcess;
  if (process == nullptr) return std::unexpected("the program is not running");
  // A program of ours made the event when it started; one that did not is killed at once.
  const HANDLE stopEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE,
                                      loopback::stopEventName(state_->process.dwProcessId).c_str());
  bool asked = false;
  if (stopEvent != nullptr) {
    asked = SetEvent(stopEvent) != 0;
    CloseHandle(stopEvent);
  }
  const auto waitMs = static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(
      grace.count(), static_cast<std::chrono::milliseconds::rep>(INFINITE - 1)));
  if (asked && WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0) return state_->ended(false);
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  return state_->ended(true);
}

std::optional<int> ChildProcess::terminate() {
  auto end = stop();
  return end ? end->exitCode : std::nullopt;
}

std::optional<int> ChildProcess::wait() {
  if (state_->process.hProcess == nullptr) return std::nullopt;
  WaitForSingleObject(state_->process.hProcess, INFINITE);
  return state_->ended(false).exitCode;
}

}  // namespace quorvane::test_support
