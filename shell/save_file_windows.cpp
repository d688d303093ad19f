// writeTextFile on Windows: the same steps as on POSIX systems with Windows'
// own calls (a fresh staging file, write, flush, move over the chosen one),
// the names in UTF-16 so that any file name the dialog gives works.
#include <windows.h>

#include <algorithm>

#include "shell/save_file.h"
#include "shell/windows/wide_text.h"

namespace quorvane::shell {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, DWORD error) {
  return std::string(what) + " " + windows::narrow(path.filename().wstring()) + ": Windows error " +
         std::to_string(error);
}

}  // namespace

std::expected<void, std::string> writeTextFile(const std::filesystem::path& path,
                                               std::string_view text,
                                               const StagingSuffixes& suffixes) {
  // CREATE_NEW refuses any name that exists, a link or junction included; a
  // taken name is passed over for the next one.
  std::filesystem::path partial;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD createError = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kStagingAttempts && file == INVALID_HANDLE_VALUE &&
                        (createError == ERROR_FILE_EXISTS || createError == ERROR_ALREADY_EXISTS);
       ++attempt) {
    const std::string suffix = suffixes();
    if (suffix.empty()) {
      createError = ERROR_GEN_FAILURE;
      break;
    }
    partial = stagingPath(path, suffix);
    file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) createError = GetLastError();
  }
  if (file == INVALID_HANDLE_VALUE) {
    if (partial.empty()) partial = stagingPath(path, "");
    return std::unexpected(failure("cannot create", partial, createError));
  }
  std::string_view rest = text;
  DWORD error = 0;
  while (!rest.empty() && error == 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, rest.data(), chunk, &written, nullptr) || written == 0) {
      error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    }
    rest.remove_prefix(written);
  }
  // A full disk may only show itself when the data reach it.
  if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
  CloseHandle(file);
  if (error == 0 && !MoveFileExW(partial.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    DeleteFileW(partial.c_str());
    return std::unexpected(failure("cannot replace", path, error));
  }
  if (error != 0) {
    DeleteFileW(partial.c_str());
    return std::unexpected(failure("cannot write", path, error));
  }
  return {};
}

}  // namespace quorvane::shell
