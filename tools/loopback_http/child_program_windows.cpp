#include <windows.h>

#include <array>
#include <utility>

#include "tools/loopback_http/child_program.h"
#include "tools/loopback_http/stop_requests.h"

namespace quorvane::loopback::testing {

namespace {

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

void closeHandle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

struct ChildProgram::State {
  PROCESS_INFORMATION process{};
  HANDLE out = nullptr;
  HANDLE err = nullptr;
  std::string pending;  // read from `out` past the last line handed out
  bool outEnded = false;

  // More of standard output into `pending`; false at its end.
  bool readMore() {
    if (outEnded || out == nullptr) return false;
    std::array<char, 4096> buffer;
    DWORD got = 0;
    if (!ReadFile(out, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        got == 0) {
      outEnded = true;
      return false;
    }
    pending.append(buffer.data(), got);
    return true;
  }
};

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& args)
    : state_(std::make_unique<State>()) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outWrite = nullptr;
  HANDLE errWrite = nullptr;
  if (!CreatePipe(&state_->out, &outWrite, &inheritable, 0) ||
      !CreatePipe(&state_->err, &errWrite, &inheritable, 0)) {
    closeHandle(outWrite);
    return;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(state_->out, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(state_->err, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::string commandLine = quoted(program);
  for (const auto& arg : args) commandLine += " " + quoted(arg);
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &state_->process)) {
    state_->process = {};
  }
  // The child holds its own copies; with ours closed, reads end when the child's output does.
  closeHandle(outWrite);
  closeHandle(errWrite);
}

ChildProgram::~ChildProgram() {
  if (state_->process.hProcess != nullptr) {
    TerminateProcess(state_->process.hProcess, 1);
    WaitForSingleObject(state_->process.hProcess, INFINITE);
  }
  closeHandle(state_->process.hProcess);
  closeHandle(state_->process.hThread);
  closeHandle(state_->out);
  closeHandle(state_->err);
}

bool ChildProgram::started() const {
  return state_->process.hProcess != nullptr;
}

std::string ChildProgram::readLine() {
  for (;;) {
    const auto end = state_->pending.find('\n');
    if (end != std::string::npos) {
      // A program's standard output in text mode ends its lines with "\r\n" on
      // Windows; callers compare lines as the POSIX twin returns them.
      const bool crlf = end > 0 && state_->pending[end - 1] == '\r';
      std::string line = state_->pending.substr(0, crlf ? end - 1 : end);
      line += '\n';
      state_->pending.erase(0, end + 1);
      return line;
    }
    if (!state_->readMore()) return std::exchange(state_->pending, {});
  }
}

std::string ChildProgram::drain() {
  while (state_->readMore()) {
  }
  std::string all = std::exchange(state_->pending, {});
  std::array<char, 4096> buffer;
  DWORD got = 0;
  while (state_->err != nullptr &&
         ReadFile(state_->err, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
         got > 0) {
    all.append(buffer.data(), got);
  }
  return all;
}

int ChildProgram::terminate() {
  if (state_->process.hProcess == nullptr) return -1;
  // The program made the event when it started; a program that did not gets no stop request
  // and is killed by the destructor.
  const HANDLE stop =
      OpenEventA(EVENT_MODIFY_STATE, FALSE, stopEventName(state_->process.dwProcessId).c_str());
  if (stop == nullptr) return -1;
  SetEvent(stop);
  CloseHandle(stop);
  return wait();
}

int ChildProgram::wait() {
  if (state_->process.hProcess == nullptr) return -1;
  WaitForSingleObject(state_->process.hProcess, INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(state_->process.hProcess, &code) != 0;
  closeHandle(state_->process.hProcess);
  closeHandle(state_->process.hThread);
  return known ? static_cast<int>(code) : -1;
}

}  // namespace quorvane::loopback::testing
