#include "shell/autostart.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "shell/save_file.h"

namespace quorvane::shell {

namespace {

bool isUtf8Text(std::string_view text) {
  // nlohmann refuses to dump invalid UTF-8 with the strict handler.
  try {
    (void)nlohmann::json(std::string(text)).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

std::string trimmedLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return std::string(line);
}

}  // namespace

std::expected<std::optional<bool>, std::string> decodeAutostartRequest(std::string_view message) {
  if (message == "get") return std::optional<bool>();
  if (message == "on") return std::optional<bool>(true);
  if (message == "off") return std::optional<bool>(false);
  return std::unexpected("the autostart request could not be read");
}

std::string autostartReplyJson(bool enabled) {
  return nlohmann::json{{"enabled", enabled}}.dump();
}

Result<std::string> desktopExecValue(std::string_view program) {
  if (program.empty()) return fail("the program's path is unknown");
  if (!isUtf8Text(program)) return fail("the program's path is not UTF-8");
  // Inside the quotes `"`, `` ` ``, `$` and `\` take a backslash; the value is
  // then a string value, whose own escape doubles every backslash again. A
  // `%` is a field code unless doubled.
  std::string value = "\"";
  for (const char c : program) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return fail("the program's path holds a control character");
    }
    switch (c) {
      case '"':
      case '`':
      case '$':
        value += "\\\\";
        value += c;
        break;
      case '\\':
        value += "\\\\\\\\";
        break;
      case '%':
        value += "%%";
        break;
      default:
        value += c;
    }
  }
  value += '"';
  return value;
}

Result<std::string> autostartEntryText(std::string_view program) {
  auto exec = desktopExecValue(program);
  if (!exec) return std::unexpected(exec.error());
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=quorvane\n"
         "Comment=Start quorvane with the desktop session\n"
         "Comment[zh_CN]=开机自动启动 quorvane\n"
         "Exec=" +
         *exec +
         "\n"
         "Icon=org.quorvane.Quorvane\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path autostartEntryPath(const std::filesystem::path& configHome,
                                         std::string_view applicationId) {
  return configHome / "autostart" / (std::string(applicationId) + ".desktop");
}

Result<bool> autostartEntryEnabled(const std::filesystem::path& entry) {
  std::error_code error;
  if (!std::filesystem::exists(entry, error)) {
    if (error)
      return fail(ErrorKind::Storage, "cannot read " + entry.string() + ": " + error.message());
    return false;
  }
  std::ifstream in(entry);
  if (!in) return fail(ErrorKind::Storage, "cannot read " + entry.string());
  std::string line;
  bool inMainGroup = false;
  while (std::getline(in, line)) {
    const std::string text = trimmedLine(line);
    if (text.starts_with('[')) {
      inMainGroup = text == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    if (text == "Hidden=true" || text == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

Result<void> setAutostartEntry(const std::filesystem::path& entry, std::string_view program,
                               bool on) {
  std::error_code error;
  if (!on) {
    std::filesystem::remove(entry, error);
    if (error)
      return fail(ErrorKind::Storage, "cannot remove " + entry.string() + ": " + error.message());
    return {};
  }
  auto text = autostartEntryText(program);
  if (!text) return std::unexpected(text.error());
  std::filesystem::create_directories(entry.parent_path(), error);
  if (error) {
    return fail(ErrorKind::Storage,
                "cannot create " + entry.parent_path().string() + ": " + error.message());
  }
  if (auto written = writeTextFile(entry, *text); !written) {
    return fail(ErrorKind::Storage, written.error());
  }
  return {};
}

}  // namespace quorvane::shell
