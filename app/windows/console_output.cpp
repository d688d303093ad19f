#include "app/windows/console_output.h"

#include <windows.h>

#include <string>

#include "shell/windows/wide_text.h"

namespace quorvane::app::windows {

namespace {

bool usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The starting process's console, once asked for; null when there is none.
HANDLE parentConsole() {
  static const HANDLE console = [] {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return HANDLE{nullptr};
    HANDLE handle =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    return usable(handle) ? handle : HANDLE{nullptr};
  }();
  return console;
}

void writeAll(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += written) {
    if (!WriteFile(handle, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written,
                   nullptr) ||
        written == 0) {
      return;
    }
  }
}

}  // namespace

void writeLine(Stream stream, std::string_view line) {
  HANDLE handle = GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (!usable(handle)) handle = parentConsole();
  if (!usable(handle)) return;

  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows UTF-16 text whatever its code page.
    const std::wstring text = shell::windows::widen(line) + L"\r\n";
    DWORD written = 0;
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  // A file or pipe gets the same bytes as on Linux.
  writeAll(handle, std::string(line) + "\n");
}

}  // namespace quorvane::app::windows
