/*
 * Takes a snapshot of the proxy variables and then answers, per request, which proxy to use.
 * fromEnvironment copies the variables into a ProxySettings once; proxyFor reads only those
 * copies, so later changes to the environment have no effect on it. An empty string means no proxy
 * throughout, both for an unset variable and as an answer.
 */
#include "platform/proxy_settings.h"

#include <cstdlib>

namespace quorvane::platform {

namespace {

std::string firstSet(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    // An empty value counts as unset, so HTTPS_PROXY="" lets a filled https_proxy through.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

bool isLoopback(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  return host == "localhost" || host.ends_with(".localhost") || host == "::1" ||
         host.starts_with("127.");
}

// NO_PROXY: comma-separated host names or domain suffixes, "*" for all.
bool excluded(std::string_view noProxy, std::string_view host) {
  while (!noProxy.empty()) {
    auto comma = noProxy.find(',');
    std::string_view entry = noProxy.substr(0, comma);
    noProxy = comma == std::string_view::npos ? std::string_view{} : noProxy.substr(comma + 1);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    // Cuts only at a lone colon: "host:8080" becomes "host", while "::1" has two colons and stays
    // whole.
    if (auto colon = entry.rfind(':'); colon != std::string_view::npos &&
                                       entry.find(']') == entry.npos && entry.find(':') == colon) {
      entry = entry.substr(0, colon);  // a port in the entry does not narrow it here
    }
    // front() below needs a character, and "a,,b" yields an empty middle entry.
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.front() == '.') entry.remove_prefix(1);
    if (host == entry) return true;
    // The byte before the suffix must be a dot: for entry "example.com", "api.example.com" matches
    // and "badexample.com" does not.
    if (host.size() > entry.size() && host.ends_with(entry) &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

ProxySettings ProxySettings::fromEnvironment() {
  ProxySettings settings;
  // Under CGI, HTTP_PROXY can be set by a client's "Proxy:" header; never trust it there.
  if (std::getenv("REQUEST_METHOD") == nullptr) {
    settings.httpProxy = firstSet("HTTP_PROXY", "http_proxy");
  }
  settings.httpsProxy = firstSet("HTTPS_PROXY", "https_proxy");
  settings.noProxy = firstSet("NO_PROXY", "no_proxy");
  return settings;
}

std::string ProxySettings::proxyFor(std::string_view scheme, std::string_view host) const {
  if (isLoopback(host) || excluded(noProxy, host)) return {};
  return scheme == "https" ? httpsProxy : httpProxy;
}

}  // namespace quorvane::platform
