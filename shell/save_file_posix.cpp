// writeTextFile on POSIX systems: create a fresh staging file, write, fsync, rename.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/save_file.h"

namespace quorvane::shell {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.filename().string() + ": " + std::strerror(error);
}

}  // namespace

std::expected<void, std::string> writeTextFile(const std::filesystem::path& path,
                                               std::string_view text,
                                               const StagingSuffixes& suffixes) {
  // O_EXCL refuses any name that exists, a link (dangling or not) included, and
  // O_NOFOLLOW says so twice; a taken name is passed over for the next one.
  std::filesystem::path partial;
  int fd = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < kStagingAttempts && fd < 0 && (error == EEXIST || error == ELOOP);
       ++attempt) {
    const std::string suffix = suffixes();
    if (suffix.empty()) {
      error = EIO;
      break;
    }
    partial = stagingPath(path, suffix);
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) error = errno;
  }
  if (fd < 0) {
    if (partial.empty()) partial = stagingPath(path, "");
    return std::unexpected(failure("cannot create", partial, error));
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int writeError = written < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(partial.c_str());
      return std::unexpected(failure("cannot write", path, writeError));
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // A full disk may only show itself when the data reach it.
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (synced != 0 || closed != 0) {
    ::unlink(partial.c_str());
    return std::unexpected(failure("cannot write", path, synced != 0 ? synced : closed));
  }
  // rename replaces the chosen name itself: were it a link, the link goes, not its target.
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    const int renameError = errno;
    ::unlink(partial.c_str());
    return std::unexpected(failure("cannot replace", path, renameError));
  }
  return {};
}

}  // namespace quorvane::shell
