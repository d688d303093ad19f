#include "platform/client_state.h"

#include <cstdlib>

#include "platform/connection_policy.h"

namespace quorvane::platform {

namespace {

// Idle handles kept for reuse; beyond this a burst's handles are cleaned up.
constexpr std::size_t kMaxIdleHandles = 64;

}  // namespace

ClientState::ClientState(IoLoop& loop, ClientOptions clientOptions)
    : loop(&loop),
      options(std::move(clientOptions)),
      trusted(TrustedCertificates::parse(options.extraCaPem)),
      proxies(ProxySettings::fromEnvironment()),
      share_(curl_share_init()) {
  // Only the loop thread ever uses the share, so it needs no lock callbacks.
  const bool shared =
      share_ != nullptr &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!shared) std::abort();  // out of memory: no request could be sent
}

ClientState::~ClientState() {
  idle_.clear();
  curl_share_cleanup(share_);
}

bool ClientState::setUpHandle(CURL* curl) const {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK;
  };
  set(CURLOPT_SHARE, share_);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // HTTP/2 where the platform offers it over TLS (ALPN), HTTP/1.1 otherwise and over plain
  // HTTP. Requests to one host then share one connection as streams.
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_NOSIGNAL, 1L);
  // gzip alone: each coding offered is one more decoder facing the platform's bytes, and the
  // body cap counts decoded bytes, so it also bounds what a small compressed reply inflates to.
  set(CURLOPT_ACCEPT_ENCODING, "gzip");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Told to every handle, since libcurl otherwise closes connections beyond its small default
  // per handle.
  set(CURLOPT_MAXCONNECTS, connections::kMaxIdle);
  if (trusted) ok = ok && trusted->applyTo(curl);
  return ok;
}

EasyHandle ClientState::acquireHandle() {
  if (!idle_.empty()) {
    EasyHandle handle = std::move(idle_.back());
    idle_.pop_back();
    return handle;
  }
  EasyHandle handle(curl_easy_init());
  if (!handle || !setUpHandle(handle.get())) return nullptr;
  return handle;
}

void ClientState::releaseHandle(EasyHandle handle) {
  if (idle_.size() >= kMaxIdleHandles) return;
  idle_.push_back(std::move(handle));
}

}  // namespace quorvane::platform
