#include "fake_platform/temporary_pem_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace quorvane::fake {

std::expected<TemporaryPemFile, std::string> TemporaryPemFile::write(std::string pem,
                                                                     std::string_view nameStem) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" +
                        std::string(nameStem) + "-XXXXXX.pem";
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) {
    return std::unexpected("cannot create " + pattern + ": " + std::strerror(errno));
  }
  std::size_t written = 0;
  while (written < pem.size()) {
    const ssize_t n = ::write(fd, pem.data() + written, pem.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = std::strerror(errno);
      ::close(fd);
      ::unlink(pattern.c_str());
      return std::unexpected("cannot write " + pattern + ": " + reason);
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return TemporaryPemFile(std::move(pattern), std::move(pem));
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
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace quorvane::fake
