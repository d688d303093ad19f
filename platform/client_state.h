// What one HttpClient and its copies share: trust, proxies, a libcurl share
// holding their connection cache, and idle easy handles. Loop thread only,
// except construction and destruction, which happen when no transfer uses it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/http_types.h"
#include "platform/io_loop.h"
#include "platform/proxy_settings.h"
#include "platform/request_lanes.h"
#include "platform/trusted_certificates.h"

namespace quorvane::platform {

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct ClientState : std::enable_shared_from_this<ClientState> {
  ClientState(IoLoop& loop, ClientOptions options);
  ~ClientState();
  ClientState(const ClientState&) = delete;
  ClientState& operator=(const ClientState&) = delete;

  // A handle with this client's fixed options set, or null when libcurl cannot
  // make one or refuses an option.
  EasyHandle acquireHandle();
  void releaseHandle(EasyHandle handle);

  IoLoop* loop;
  const ClientOptions options;
  // Null when extraCaPem holds no certificate: every request then fails.
  const std::shared_ptr<const TrustedCertificates> trusted;
  const ProxySettings proxies;
  // When each request may start (request_lanes.h). A waiting request holds this state only
  // weakly, so that requests never started die with the last client.
  RequestLanes lanes;

 private:
  bool setUpHandle(CURL* curl) const;

  // Declared before the idle handles: they are attached to it and are cleaned
  // up first (members go in reverse order).
  CURLSH* share_ = nullptr;
  std::vector<EasyHandle> idle_;
};

}  // namespace quorvane::platform
