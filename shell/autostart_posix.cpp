// The session's autostart on a freedesktop desktop: an entry in the user's
// autostart folder naming the program's own file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/autostart.h"

namespace quorvane::shell {

namespace {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
Result<std::filesystem::path> configHome() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::filesystem::path(config);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return std::filesystem::path(home) / ".config";
  }
  return fail("the user's config folder is unknown (neither XDG_CONFIG_HOME nor HOME is set)");
}

// The program as it runs now: the file the kernel started, not whatever name
// PATH would find at the next login.
Result<std::string> programPath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the program's own file: " + error.message());
  return path.string();
}

}  // namespace

Result<bool> startsWithSession(std::string_view applicationId) {
  auto config = configHome();
  if (!config) return std::unexpected(config.error());
  return autostartEntryEnabled(autostartEntryPath(*config, applicationId));
}

Result<void> setStartsWithSession(std::string_view applicationId, bool on) {
  auto config = configHome();
  if (!config) return std::unexpected(config.error());
  auto program = programPath();
  if (!program) return std::unexpected(program.error());
  return setAutostartEntry(autostartEntryPath(*config, applicationId), *program, on);
}

}  // namespace quorvane::shell
