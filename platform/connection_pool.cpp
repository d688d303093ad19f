#include "platform/connection_pool.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>

namespace quorvane::platform {

namespace {

void initCurlOnce() {
  static const bool initialised = [] {
    // OpenSSL would otherwise tear itself down at exit while claim workers may
    // still be inside a TLS read; the process ending frees it all anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  if (!initialised) std::abort();
}

}  // namespace

std::shared_ptr<ConnectionPool> ConnectionPool::process() {
  // Leaked on purpose (see the header): a function-local static would be
  // destroyed at exit while detached claim workers may still use it.
  static auto* const pool = new std::shared_ptr<ConnectionPool>(std::make_shared<ConnectionPool>());
  return *pool;
}

std::shared_ptr<ConnectionPool> ConnectionPool::processFor(const std::string& extraCaPem) {
  if (extraCaPem.empty()) return process();
  // Leaked for the same reason as process(); a process trusts only a handful of CAs.
  static auto* const mutex = new std::mutex;
  static auto* const pools = new std::map<std::string, std::shared_ptr<ConnectionPool>>;
  std::lock_guard guard(*mutex);
  auto& pool = (*pools)[extraCaPem];
  if (!pool) pool = std::make_shared<ConnectionPool>();
  return pool;
}

ConnectionPool::ConnectionPool() {
  initCurlOnce();
  share_ = curl_share_init();
  if (share_ == nullptr) std::abort();
  // Failing to share would silently cost a handshake per request; refuse to run instead.
  bool ok =
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionPool::lock) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionPool::unlock) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) std::abort();
}

ConnectionPool::~ConnectionPool() {
  {
    std::lock_guard guard(idleMutex_);
    idle_.clear();  // handles detach from the share before it goes
  }
  curl_share_cleanup(share_);
}

void ConnectionPool::HandleDeleter::operator()(CURL* handle) const {
  curl_easy_cleanup(handle);
}

ConnectionPool::Acquired ConnectionPool::acquire(std::uint64_t setupId) {
  {
    std::lock_guard guard(idleMutex_);
    if (!idle_.empty()) {
      // Prefer a handle that the same client set up: it needs no reset.
      auto match = std::find_if(idle_.rbegin(), idle_.rend(),
                                [&](const Idle& idle) { return idle.setupId == setupId; });
      bool setUp = match != idle_.rend();
      auto chosen = setUp ? std::prev(match.base()) : std::prev(idle_.end());
      Handle handle = std::move(chosen->handle);
      idle_.erase(chosen);
      // Reset keeps the share attachment; the caller sets every option afresh.
      if (!setUp) curl_easy_reset(handle.get());
      return {std::move(handle), setUp};
    }
  }
  Handle handle(curl_easy_init());
  if (!handle) return {};
  if (curl_easy_setopt(handle.get(), CURLOPT_SHARE, share_) != CURLE_OK) return {};
  return {std::move(handle), false};
}

void ConnectionPool::release(Handle handle, std::uint64_t setupId) {
  if (!handle) return;
  std::lock_guard guard(idleMutex_);
  // A bounded free list: beyond it a handle is simply cleaned up.
  if (idle_.size() < static_cast<std::size_t>(kMaxConnections)) {
    idle_.push_back({std::move(handle), setupId});
  }
}

void ConnectionPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<ConnectionPool*>(self)->locks_[static_cast<std::size_t>(data)].lock();
}

void ConnectionPool::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<ConnectionPool*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
}

}  // namespace quorvane::platform
