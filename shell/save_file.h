#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::shell {

// What the page hands `window.quorvane.saveFile`: the name to offer in the save
// dialog and the text to write.
struct SaveRequest {
  std::string suggestedName;
  std::string text;
};

// Reads the JSON text {"name": ..., "text": ...} the bridge script posts. The
// name is cut to its last path part (the dialog offers a name, not a place), and
// an empty one becomes "export.txt". The failure text never quotes the text.
std::expected<SaveRequest, std::string> decodeSaveRequest(std::string_view message);

// Writes the text to a file beside `path` and renames it over `path`, so that a
// failed write (a full disk) leaves no half-written export behind and an older
// file of that name untouched. The failure text names the file, not the text.
//
// The staging file is created new under a name nobody could know beforehand,
// never opened where something already stands: in a folder others may write to
// (a shared one), a link planted at a guessable name would otherwise make the
// export overwrite the file it points at. It is the user's alone (0600 on
// POSIX systems), and so is the file it becomes.
std::expected<void, std::string> writeTextFile(const std::filesystem::path& path,
                                               std::string_view text);

// Where the staging names' varying part comes from; each call answers a fresh
// one, or "" when there is none to give.
using StagingSuffixes = std::function<std::string()>;

// writeTextFile with the given suffixes, tried one after another while the name
// is taken, at most kStagingAttempts of them.
std::expected<void, std::string> writeTextFile(const std::filesystem::path& path,
                                               std::string_view text,
                                               const StagingSuffixes& suffixes);

inline constexpr int kStagingAttempts = 16;

// The staging file beside `path` for one suffix: "NAME.partial-SUFFIX".
std::filesystem::path stagingPath(const std::filesystem::path& path, std::string_view suffix);

// 16 hexadecimal digits from the system's random source; "" when it gave none.
std::string randomStagingSuffix();

// The chosen file's own name, for the page to tell the worker where the text went.
std::string savedFileName(const std::filesystem::path& path);

// The answer the page's promise resolves with: whether the file was written.
std::string saveReplyJson(bool saved);

// The answer to a save that names its file: {"saved":true,"fileName":NAME} once
// written, {"saved":false} when the worker cancelled (no name).
std::string savedAsReplyJson(const std::optional<std::string>& fileName);

}  // namespace quorvane::shell
