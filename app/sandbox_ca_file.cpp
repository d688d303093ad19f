#include "app/sandbox_ca_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace quorvane::app {
namespace {

// A CA certificate is a kilobyte or two; a bigger file is not one of the sandbox's.
constexpr off_t kMaxBytes = off_t{64} * 1024;

std::unexpected<SandboxCaError> refuse(SandboxCaError::Kind kind, std::string message) {
  return std::unexpected(SandboxCaError{kind, std::move(message)});
}

bool isLocalHttps(std::string_view address) {
  constexpr std::string_view kScheme = "https://";
  if (!address.starts_with(kScheme)) return false;
  address.remove_prefix(kScheme.size());
  for (const std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!address.starts_with(host)) continue;
    const std::string_view rest = address.substr(host.size());
    if (rest.empty()) return true;
    if (rest.front() != ':' || rest.size() == 1) return false;
    return rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::string, SandboxCaError> readSandboxCa(const std::string& caFile,
                                                         std::string_view baseAddress) {
  if (!isLocalHttps(baseAddress)) {
    return refuse(SandboxCaError::Kind::NotLocal,
                  "the platform address is not https on this machine");
  }
  // O_NOFOLLOW: a link could point the check at one file and the read at another.
  const FileDescriptor file(::open(caFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    return refuse(SandboxCaError::Kind::Unreadable,
                  std::string("cannot open the file: ") + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return refuse(SandboxCaError::Kind::NotPrivate, "not a regular file");
  }
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return refuse(SandboxCaError::Kind::NotPrivate,
                  "the file must be this user's and writable by no one else");
  }
  if (info.st_size > kMaxBytes) {
    return refuse(SandboxCaError::Kind::NotACertificate, "too big for a CA certificate");
  }
  std::string pem;
  std::array<char, 4096> chunk;
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return refuse(SandboxCaError::Kind::Unreadable,
                    std::string("cannot read the file: ") + std::strerror(errno));
    }
    if (n == 0) break;
    pem.append(chunk.data(), static_cast<std::size_t>(n));
    if (pem.size() > static_cast<std::size_t>(kMaxBytes)) {
      return refuse(SandboxCaError::Kind::NotACertificate, "too big for a CA certificate");
    }
  }
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return refuse(SandboxCaError::Kind::NotACertificate, "no PEM certificate in the file");
  }
  return pem;
}

}  // namespace quorvane::app
