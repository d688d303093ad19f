/*
 * Writes the installer's bytes to a temporary file, runs it and turns the way it ended into a
 * result. The calling thread is blocked until the process ends or the time limit passes. The
 * failure texts start with "it" and read on from a subject the caller supplies.
 */
#include "shell/webview2/installer_process.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/windows/wide_text.h"

namespace quorvane::shell::webview2 {

namespace {

// The bootstrapper fetches and installs some 150 MB; past this it is taken
// for stuck and the program reports the runtime missing.
constexpr DWORD kInstallLimitMs = 15 * 60 * 1000;

std::filesystem::path temporaryFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  return std::filesystem::path(std::wstring(path, length));
}

}  // namespace

Result<void> runInstaller(std::string_view installer) {
  // The process id keeps two running copies of the program from writing the same file.
  const std::filesystem::path file =
      temporaryFolder() /
      ("quorvane-webview2-setup-" + std::to_string(GetCurrentProcessId()) + ".exe");
  {
    // The block closes the file before it is run; Windows will not start a program still open for
    // writing.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(installer.data(), static_cast<std::streamsize>(installer.size()));
    out.flush();
    if (!out) return fail(ErrorKind::Storage, "it could not be saved to the temporary folder");
  }
  // The quotes keep a path with spaces one argument. CreateProcessW may write to this buffer, so
  // it cannot be a constant.
  std::wstring command = L"\"" + file.wstring() + L"\" /silent /install";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(file.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process);
  if (!started) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return fail("it could not be started (Windows error " + std::to_string(GetLastError()) + ")");
  }
  CloseHandle(process.hThread);
  const DWORD waited = WaitForSingleObject(process.hProcess, kInstallLimitMs);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  if (waited == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  // Tested before status: a process still running at the limit reported STILL_ACTIVE above, which
  // is not 0 and would read as a failed exit.
  if (waited == WAIT_TIMEOUT) return fail(ErrorKind::Timeout, "it did not finish in time");
  if (status != 0) return fail("it ended with status " + std::to_string(status));
  return {};
}

}  // namespace quorvane::shell::webview2
