#include "tools/sandbox/endpoint_route.h"

namespace quorvane::fake {
namespace {

constexpr std::string_view kQuestionPrefix = "/edushop/question/";
constexpr std::string_view kUserInfoPath = "/edushop/user/common/info";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<Route> routeOf(std::string_view path) {
  if (path == kUserInfoPath) return Route{Endpoint::UserInfo, {}};
  if (!path.starts_with(kQuestionPrefix)) return std::nullopt;
  path.remove_prefix(kQuestionPrefix.size());
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string_view segment = path.substr(0, slash);
  const std::string_view action = path.substr(slash + 1);
  if (action == "claim") {
    if (segment == "audittaskcommit") return Route{Endpoint::Claim, std::string(kAuditTask)};
    if (segment == "producetaskcommit") return Route{Endpoint::Claim, std::string(kProduceTask)};
    return std::nullopt;
  }
  if (action == "list") return Route{Endpoint::List, percentDecode(segment, false)};
  if (action == "getlabel") return Route{Endpoint::Label, percentDecode(segment, false)};
  return std::nullopt;
}

std::string_view methodOf(Endpoint endpoint) {
  return endpoint == Endpoint::Claim ? "POST" : "GET";
}

std::map<std::string, std::string, std::less<>> parseQuery(std::string_view query) {
  std::map<std::string, std::string, std::less<>> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (!pair.empty()) {
      pairs.emplace(percentDecode(pair.substr(0, equals), true),
                    equals == std::string_view::npos
                        ? std::string()
                        : percentDecode(pair.substr(equals + 1), true));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace quorvane::fake
