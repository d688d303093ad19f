#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/private_files.h"

namespace quorvane {

namespace {

constexpr mode_t kOwnerOnly = S_IRWXU;
constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

std::unexpected<Error> failure(std::string_view doing, const std::string& path) {
  return fail(ErrorKind::Storage,
              fmt::format("cannot {} {}: {}", doing, path,
                          std::error_code(errno, std::generic_category()).message()));
}

}  // namespace

void keepNewFilesPrivate() {
  ::umask(kOthers);
}

Result<void> makePrivateFolder(const std::string& folder) {
  // Each missing folder is made owner-only as it is made, so that none is ever
  // open to others, whatever the process's umask.
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(folder)) {
    made /= part;
    if (::mkdir(made.c_str(), kOwnerOnly) != 0 && errno != EEXIST) {
      return failure("create the folder", made.string());
    }
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return failure("read the folder", folder);
  if (!S_ISDIR(status.st_mode)) {
    return fail(ErrorKind::Storage, fmt::format("{} is not a folder", folder));
  }
  if ((status.st_mode & kOthers) != 0 &&
      ::chmod(folder.c_str(), status.st_mode & 07777 & ~kOthers) != 0) {
    return failure("restrict the folder", folder);
  }
  return {};
}

Result<void> makePrivateFile(const std::string& file) {
  // Read access is all fchmod needs; whether SQLite may write is for it to find out.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return failure("open", file);
  struct stat status {};
  const bool tight =
      ::fstat(fd, &status) == 0 &&
      ((status.st_mode & kOthers) == 0 || ::fchmod(fd, status.st_mode & 07777 & ~kOthers) == 0);
  if (!tight) {
    auto failed = failure("restrict", file);
    ::close(fd);
    return failed;
  }
  ::close(fd);
  return {};
}

}  // namespace quorvane
