// The session's autostart on Windows: a value of the current user's Run key
// holding the program's quoted path, which the shell starts at sign-in.
#include <windows.h>

#include <string>
#include <vector>

#include "shell/autostart.h"
#include "shell/windows/wide_text.h"

namespace quorvane::shell {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// One value for the program whatever its id: Windows has no test twin of it.
constexpr const wchar_t* kRunValue = L"quorvane";

std::unexpected<Error> windowsFailure(std::string what, LSTATUS status) {
  return fail(ErrorKind::Storage, what + ": Windows error " + std::to_string(status));
}

// The program's own file; long paths grow the buffer until it fits.
Result<std::wstring> programPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return windowsFailure("cannot find the program's own file", GetLastError());
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

Result<bool> startsWithSession(std::string_view) {
  DWORD size = 0;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return windowsFailure("cannot read the Run key", status);
  return true;
}

Result<void> setStartsWithSession(std::string_view, bool on) {
  if (!on) {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return windowsFailure("cannot remove the Run key's value", status);
    }
    return {};
  }
  auto program = programPath();
  if (!program) return std::unexpected(program.error());
  // Quoted: the shell splits an unquoted path at its first space.
  const std::wstring command = L"\"" + *program + L"\"";
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, REG_SZ, command.c_str(),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return windowsFailure("cannot write the Run key's value", status);
  return {};
}

}  // namespace quorvane::shell
