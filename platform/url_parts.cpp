/*
 * Splits an address into scheme and host for rules that compare them. parseUrl() does the full
 * parse through a libcurl handle, while quickScheme() only looks at the prefix and allocates
 * nothing. sameHostOrSubdomain() compares bytes, so it relies on hosts already in lower case, as
 * parseUrl() returns them.
 */
#include "platform/url_parts.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace quorvane::platform {

namespace {

// A line feed comes out as the four characters \x0a, so an address cannot break up the message
// quoting it. Bytes from 0x80 up pass unchanged.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

Result<UrlParts> parseUrl(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return fail("parse url: out of memory");
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return fail(fmt::format("parse \"{}\": {}", printable(url), curl_url_strerror(rc)));
  }
  UrlParts parsed;
  for (auto [part, out] :
       {std::pair{CURLUPART_SCHEME, &parsed.scheme}, {CURLUPART_HOST, &parsed.host}}) {
    // libcurl allocates each part, so it is copied into `parsed` before being freed.
    char* value = nullptr;
    if (CURLUcode rc = curl_url_get(handle.get(), part, &value, 0); rc != CURLUE_OK) {
      return fail(fmt::format("parse \"{}\": {}", printable(url), curl_url_strerror(rc)));
    }
    *out = value;
    curl_free(value);
  }
  std::ranges::transform(parsed.scheme, parsed.scheme.begin(), ::tolower);
  std::ranges::transform(parsed.host, parsed.host.begin(), ::tolower);
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    return fail(fmt::format("unsupported protocol scheme \"{}\"", parsed.scheme));
  }
  return parsed;
}

std::optional<std::string_view> quickScheme(std::string_view url) {
  auto startsWith = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return true;
  };
  // The views returned point at literals and stay valid after `url` is gone.
  if (startsWith("https://")) return "https";
  if (startsWith("http://")) return "http";
  return std::nullopt;
}

bool sameHostOrSubdomain(std::string_view original, std::string_view target) {
  if (original == target) return true;
  // With "example.com" (11) as original, "a.example.com" (13) has '.' at index 1 and matches;
  // "badexample.com" (14) has 'd' at index 2 and does not. The size test keeps that index from
  // wrapping.
  return target.size() > original.size() && target.ends_with(original) &&
         target[target.size() - original.size() - 1] == '.';
}

}  // namespace quorvane::platform
