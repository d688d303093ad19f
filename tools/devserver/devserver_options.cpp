#include "tools/devserver/devserver_options.h"

#include <fmt/format.h>

#include <charconv>

namespace quorvane::devserver {

namespace {

Result<std::uint16_t> parseListen(std::string_view value) {
  auto colon = value.rfind(':');
  if (colon == std::string_view::npos)
    return fail(fmt::format("--listen takes HOST:PORT, not \"{}\"", value));
  std::string_view host = value.substr(0, colon);
  std::string_view portText = value.substr(colon + 1);
  if (host != "127.0.0.1") {
    return fail(fmt::format(
        "refusing to listen on \"{}\": only the loopback address 127.0.0.1 is allowed", host));
  }
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // from_chars stops at the first non-digit, so the end check is what refuses "80x"; 65536 fails
  // through ec as out of range, and 0 passes, meaning any free port.
  if (portText.empty() || ec != std::errc{} || end != portText.data() + portText.size()) {
    return fail(fmt::format("--listen: \"{}\" is not a port", portText));
  }
  return port;
}

}  // namespace

Result<Options> parseOptions(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size() ||
        (flag != "--platform-url" && flag != "--listen" && flag != "--extra-ca" &&
         flag != "--history-file" && flag != "--save-dir")) {
      return fail(fmt::format("unknown or incomplete option \"{}\"", flag));
    }
    const std::string& value = args[++i];
    if (flag == "--platform-url") {
      options.platformUrl = value;
    } else if (flag == "--extra-ca") {
      options.extraCaFile = value;
    } else if (flag == "--history-file") {
      options.historyFile = value;
    } else if (flag == "--save-dir") {
      options.saveDir = value;
    } else {
      auto port = parseListen(value);
      if (!port) return std::unexpected(port.error());
      options.port = *port;
    }
  }
  return options;
}

}  // namespace quorvane::devserver
