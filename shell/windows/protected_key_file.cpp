#include "shell/windows/protected_key_file.h"

// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/secure_bytes.h"
#include "shell/windows/wide_text.h"

namespace quorvane::shell::windows {

namespace {

// Bound into every seal, so a DPAPI blob some other program of this user
// made cannot be passed off as our key file.
constexpr std::string_view kPurpose = "quorvane cookie key v1";

DATA_BLOB blobOf(const void* bytes, std::size_t size) {
  return DATA_BLOB{static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(bytes))};
}

// In UTF-8: path::string() would go through the ANSI code page, and throw on
// a user name it cannot spell.
std::string shown(const std::filesystem::path& file) {
  return narrow(file.wstring());
}

std::unexpected<KeyError> failure(KeyFault fault, std::string message) {
  return std::unexpected(KeyError{fault, std::move(message)});
}

// Frees a blob CryptProtectData or CryptUnprotectData allocated; wipes it
// first when it held the key.
struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  bool secret = false;
  ~LocalBlob() {
    if (blob.pbData == nullptr) return;
    if (secret) SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
  }
};

std::expected<std::vector<char>, KeyError> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return failure(KeyFault::Storage, "cannot read the key file " + shown(file));
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return failure(KeyFault::Storage, "cannot read the key file " + shown(file));
  return bytes;
}

std::expected<CookieKey, KeyError> unseal(const std::filesystem::path& file) {
  auto sealed = readFile(file);
  if (!sealed) return std::unexpected(sealed.error());
  DATA_BLOB input = blobOf(sealed->data(), sealed->size());
  DATA_BLOB purpose = blobOf(kPurpose.data(), kPurpose.size());
  LocalBlob output{.blob = {0, nullptr}, .secret = true};
  if (!CryptUnprotectData(&input, nullptr, &purpose, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &output.blob)) {
    return failure(KeyFault::Unsealable,
                   "the key file " + shown(file) + " cannot be unsealed for this user");
  }
  CookieKey key{};
  if (output.blob.cbData != key.size()) {
    return failure(KeyFault::Malformed, "the key file " + shown(file) + " holds no key");
  }
  std::copy_n(output.blob.pbData, key.size(), key.begin());
  return key;
}

std::expected<std::vector<char>, KeyError> seal(const CookieKey& key) {
  DATA_BLOB input = blobOf(key.data(), key.size());
  DATA_BLOB purpose = blobOf(kPurpose.data(), kPurpose.size());
  LocalBlob output;
  if (!CryptProtectData(&input, L"quorvane", &purpose, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &output.blob)) {
    return failure(KeyFault::Unsealable, "this user's account cannot seal a key");
  }
  return std::vector<char>(output.blob.pbData, output.blob.pbData + output.blob.cbData);
}

}  // namespace

std::expected<CookieKey, KeyError> ProtectedKeyFile::getOrCreate() const {
  std::error_code error;
  if (std::filesystem::exists(file_, error)) return unseal(file_);

  CookieKey key{};
  if (!fillRandom(key))
    return failure(KeyFault::Storage, "the system gave no random bytes for a key");
  auto sealed = seal(key);
  wipeBytes(key.data(), key.size());
  if (!sealed) return std::unexpected(sealed.error());

  std::filesystem::create_directories(file_.parent_path(), error);
  // Written whole beside the key file, then moved into place only if no file
  // is there yet: a crash leaves no half key, and of two racing starts the
  // first to move wins and the other reads its key.
  std::filesystem::path staged = file_;
  // Named for the process and the thread, so that no two writers share it.
  staged +=
      ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetCurrentThreadId());
  {
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    out.write(sealed->data(), static_cast<std::streamsize>(sealed->size()));
    out.flush();
    if (!out) {
      std::filesystem::remove(staged, error);
      return failure(KeyFault::Storage, "cannot write the key file " + shown(file_));
    }
  }
  const bool moved = MoveFileExW(staged.c_str(), file_.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  std::filesystem::remove(staged, error);
  if (!moved && !std::filesystem::exists(file_, error)) {
    return failure(KeyFault::Storage, "cannot write the key file " + shown(file_));
  }
  // Read back what is on disk, ours or the racing start's.
  return unseal(file_);
}

}  // namespace quorvane::shell::windows
