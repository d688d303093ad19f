#pragma once

#include <expected>
#include <filesystem>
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
std::expected<void, std::string> writeTextFile(const std::filesystem::path& path,
                                               std::string_view text);

// The answer the page's promise resolves with: whether the file was written.
std::string saveReplyJson(bool saved);

}  // namespace quorvane::shell
