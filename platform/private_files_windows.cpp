#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "platform/private_files.h"

// The program keeps its data under the user's profile (%LOCALAPPDATA%), whose
// access list admits the user, SYSTEM and the administrators only; what is
// made under it inherits that list. Nothing to add here.
namespace quorvane {

void keepNewFilesPrivate() {}

Result<void> makePrivateFolder(const std::string& folder) {
  std::error_code failed;
  std::filesystem::create_directories(std::filesystem::path(folder), failed);
  if (failed) {
    return fail(ErrorKind::Storage,
                fmt::format("cannot create the folder {}: {}", folder, failed.message()));
  }
  return {};
}

Result<void> makePrivateFile(const std::string&) {
  return {};
}

}  // namespace quorvane
