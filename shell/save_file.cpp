#include "shell/save_file.h"

#include <array>
#include <nlohmann/json.hpp>

#include "shell/secure_bytes.h"
#ifdef _WIN32
#include "shell/windows/wide_text.h"
#endif

namespace quorvane::shell {

namespace {

constexpr const char* kFallbackName = "export.txt";

std::string lastPathPart(const std::string& name) {
  const auto slash = name.find_last_of('/');
  // "../../etc/claims.csv" gives "claims.csv", and a name ending in a slash gives an empty part.
  std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
  // Control characters have no place in a file name the dialog offers.
  std::erase_if(part, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  // These two name folders, so they end as the fallback, like an empty name.
  if (part == "." || part == "..") part.clear();
  return part.empty() ? kFallbackName : part;
}

}  // namespace

std::expected<SaveRequest, std::string> decodeSaveRequest(std::string_view message) {
  const auto json = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) {
    return std::unexpected(std::string("the save request could not be read"));
  }
  const auto name = json.find("name");
  const auto text = json.find("text");
  // A missing key leaves the iterator at end(), which must not be read, so the end tests come
  // first.
  if (name == json.end() || !name->is_string() || text == json.end() || !text->is_string()) {
    return std::unexpected(std::string("the save request needs a name and a text"));
  }
  return SaveRequest{lastPathPart(name->get<std::string>()), text->get<std::string>()};
}

std::string saveReplyJson(bool saved) {
  return nlohmann::json{{"saved", saved}}.dump();
}

std::string savedAsReplyJson(const std::optional<std::string>& fileName) {
  if (!fileName) return saveReplyJson(false);
  // A POSIX name is bytes, not always UTF-8: such a byte shows as U+FFFD rather
  // than failing an export that was written.
  return nlohmann::json{{"saved", true}, {"fileName", *fileName}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string savedFileName(const std::filesystem::path& path) {
#ifdef _WIN32
  return windows::narrow(path.filename().wstring());
#else
  return path.filename().string();
#endif
}

std::expected<void, std::string> writeTextFile(const std::filesystem::path& path,
                                               std::string_view text) {
  return writeTextFile(path, text, randomStagingSuffix);
}

std::filesystem::path stagingPath(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path staging = path;
  staging += ".partial-";
  staging += std::string(suffix);
  return staging;
}

std::string randomStagingSuffix() {
  std::array<unsigned char, 8> bytes{};
  if (!fillRandom(bytes)) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix;
  for (const unsigned char byte : bytes) {
    suffix += kDigits[byte >> 4];
    suffix += kDigits[byte & 0xf];
  }
  return suffix;
}

}  // namespace quorvane::shell
