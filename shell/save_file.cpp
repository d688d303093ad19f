#include "shell/save_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace quorvane::shell {

namespace {

constexpr const char* kFallbackName = "export.txt";

std::string lastPathPart(const std::string& name) {
  const auto slash = name.find_last_of('/');
  std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
  // Control characters have no place in a file name the dialog offers.
  std::erase_if(part, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (part == "." || part == "..") part.clear();
  return part.empty() ? kFallbackName : part;
}

std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.filename().string() + ": " + std::strerror(error);
}

}  // namespace

std::expected<SaveRequest, std::string> decodeSaveRequest(std::string_view message) {
  const auto json = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) {
    return std::unexpected(std::string("the save request could not be read"));
  }
  const auto name = json.find("name");
  const auto text = json.find("text");
  if (name == json.end() || !name->is_string() || text == json.end() || !text->is_string()) {
    return std::unexpected(std::string("the save request needs a name and a text"));
  }
  return SaveRequest{lastPathPart(name->get<std::string>()), text->get<std::string>()};
}

std::expected<void, std::string> writeTextFile(const std::filesystem::path& path,
                                               std::string_view text) {
  std::filesystem::path partial = path;
  partial += ".partial";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(failure("cannot create", partial, errno));
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(partial.c_str());
      return std::unexpected(failure("cannot write", path, error));
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // A full disk may only show itself when the data reach it.
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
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

std::string saveReplyJson(bool saved) {
  return nlohmann::json{{"saved", saved}}.dump();
}

}  // namespace quorvane::shell
