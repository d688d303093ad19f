#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

// Whether the program starts with the worker's desktop session: on Linux an
// XDG autostart entry in the user's config folder, on Windows a value of the
// current user's Run key. Both are the user's own: no administrator, no
// other user affected.
namespace quorvane::shell {

// Whether the program starts with the session; `applicationId` names its entry
// (the program's and its test twin's are kept apart).
Result<bool> startsWithSession(std::string_view applicationId);
// Writes (on) or removes (off) the entry that starts the program as it runs now.
Result<void> setStartsWithSession(std::string_view applicationId, bool on);

// The page's request, as the bridge script posts it: "get", "on" or "off".
// nullopt asks for the state, a value sets it.
std::expected<std::optional<bool>, std::string> decodeAutostartRequest(std::string_view message);
// {"enabled":true|false}: the state after the request.
std::string autostartReplyJson(bool enabled);

// --- The XDG side, exposed for its tests. ---

// The Exec key's value that runs `program` with no arguments: quoted as the
// Desktop Entry format asks, so a path with spaces, quotes or a percent sign
// runs as itself. Fails for a path no entry can hold (not UTF-8, a control
// character).
Result<std::string> desktopExecValue(std::string_view program);

// The whole autostart entry that starts `program`.
Result<std::string> autostartEntryText(std::string_view program);

// Where the entry of `applicationId` lives under `configHome`:
// configHome/autostart/<applicationId>.desktop.
std::filesystem::path autostartEntryPath(const std::filesystem::path& configHome,
                                         std::string_view applicationId);

// Whether the entry at `entry` starts the program: it exists and the desktop
// has not turned it off (Hidden=true, X-GNOME-Autostart-enabled=false).
Result<bool> autostartEntryEnabled(const std::filesystem::path& entry);
// Writes the entry for `program` at `entry` (0600, through a staging file), or
// removes it; its folder is made when missing.
Result<void> setAutostartEntry(const std::filesystem::path& entry, std::string_view program,
                               bool on);

}  // namespace quorvane::shell
