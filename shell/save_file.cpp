/*
 * Decodes the page's save message and builds the reply to it, reporting bad input as fixed texts
 * that hold nothing of what was sent.
 */
#include "shell/save_file.h"

#include <nlohmann/json.hpp>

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

}  // namespace quorvane::shell
