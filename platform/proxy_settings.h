#pragma once

#include <string>
#include <string_view>

namespace quorvane::platform {

// The proxy named by the usual environment settings (HTTPS_PROXY, HTTP_PROXY,
// NO_PROXY, in either letter case; the upper-case name wins). libcurl on its
// own ignores upper-case HTTP_PROXY, so the choice is made here.
struct ProxySettings {
  std::string httpProxy;
  std::string httpsProxy;
  std::string noProxy;

  static ProxySettings fromEnvironment();

  bool any() const { return !httpProxy.empty() || !httpsProxy.empty(); }

  // The proxy for a request to `scheme`://`host`; empty means connect directly.
  // Loopback hosts never go through a proxy.
  std::string proxyFor(std::string_view scheme, std::string_view host) const;
};

}  // namespace quorvane::platform
