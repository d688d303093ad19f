#include "tools/sandbox/temporary_pem_file.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace quorvane::fake {

namespace {

// The temporary directory the system names (TMPDIR on Linux, TEMP on Windows).
std::filesystem::path temporaryDirectory() {
  std::error_code error;
  auto dir = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path(".") : dir;
}

}  // namespace

// A fresh file is made by making a fresh directory for it: creating a directory fails when the
// name exists, on every system, so no other process can have placed or be writing the file.
std::expected<TemporaryPemFile, std::string> TemporaryPemFile::write(std::string pem,
                                                                     std::string_view nameStem) {
  const std::filesystem::path base = temporaryDirectory();
  std::random_device entropy;
  std::filesystem::path dir;
  for (int attempt = 0;; ++attempt) {
    dir = base / (std::string(nameStem) + "-" + std::to_string(entropy()));
    std::error_code error;
    if (std::filesystem::create_directory(dir, error)) break;
    if (attempt == 16 || (error && error != std::errc::file_exists)) {
      return std::unexpected("cannot create a directory in " + base.string() + ": " +
                             (error ? error.message() : std::string("every name taken")));
    }
  }
  const std::filesystem::path file = dir / (std::string(nameStem) + ".pem");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << pem;
  out.close();
  if (!out) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return std::unexpected("cannot write " + file.string());
  }
  return TemporaryPemFile(file.string(), std::move(pem));
}

TemporaryPemFile::TemporaryPemFile(std::string path, std::string pem)
    : path_(std::move(path)), pem_(std::move(pem)) {}

TemporaryPemFile::TemporaryPemFile(TemporaryPemFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), pem_(std::exchange(other.pem_, {})) {}

TemporaryPemFile& TemporaryPemFile::operator=(TemporaryPemFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    pem_ = std::exchange(other.pem_, {});
  }
  return *this;
}

TemporaryPemFile::~TemporaryPemFile() {
  remove();
}

void TemporaryPemFile::remove() noexcept {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path_).parent_path(), ignored);
  }
  path_.clear();
}

}  // namespace quorvane::fake
