// writeTextFile on POSIX systems: open, write, fsync, rename.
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
                                               std::string_view text) {
  std::filesystem::path partial = path;
  // In the same folder as path, so the rename stays within one file system; across two it would
  // fail.
  partial += ".partial";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(failure("cannot create", partial, errno));
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    // A signal stopped the call before any byte was taken, so the same bytes are offered again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // Taken before close and unlink, which may change errno. A return of 0 sets none, so EIO is
      // reported for it.
      const int error = written < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(partial.c_str());
      return std::unexpected(failure("cannot write", path, error));
    }
    // write may take only part: of 10 bytes with 4 taken, the next round offers the last 6.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // A full disk may only show itself when the data reach it.
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  // Closed even when fsync failed, so the descriptor is not left open; the fsync error is then the
  // one reported.
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (synced != 0 || closed != 0) {
    const int error = synced != 0 ? synced : closed;
    ::unlink(partial.c_str());
    return std::unexpected(failure("cannot write", path, error));
  }
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(partial.c_str());
    return std::unexpected(failure("cannot replace", path, error));
  }
  return {};
}

}  // namespace quorvane::shell
