#pragma once

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane::platform {

// Keeps connections to the platform alive and shares them between every
// request of the process, whatever thread sends it: a claim pass sends a list
// request and then several claims at once, and those must find warm
// connections instead of new TCP and TLS handshakes.
//
// Thread-safe. Also recycles libcurl easy handles so that a request costs no
// handle set-up of its own.
class ConnectionPool {
 public:
  // The pool of the whole process. Never destroyed: claimers may still be
  // sending when the process ends, and they must not find it gone.
  static std::shared_ptr<ConnectionPool> process();
  // The process's pool for connections verified against the system roots plus
  // `extraCaPem`. Connections are kept apart by what they were verified
  // against: a connection trusted through an extra CA must never be reused by
  // a client that does not trust it.
  static std::shared_ptr<ConnectionPool> processFor(const std::string& extraCaPem);

  ConnectionPool();
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Most connections kept open; also what every easy handle is told, since
  // libcurl otherwise closes connections beyond its small default per handle.
  static constexpr long kMaxConnections = 256;

  CURLSH* share() const { return share_; }

  // An easy handle attached to the share. Give it back with release(); a
  // handle that is not given back is cleaned up by its deleter.
  struct HandleDeleter {
    void operator()(CURL* handle) const;
  };
  using Handle = std::unique_ptr<CURL, HandleDeleter>;
  struct Acquired {
    Handle handle;
    // True when the handle still holds the options of the client `setupId`
    // names, so only per-request options need setting; otherwise it was
    // reset to libcurl's defaults.
    bool setUp = false;
  };
  Acquired acquire(std::uint64_t setupId);
  void release(Handle handle, std::uint64_t setupId);

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  // Declared before the share: the share's lock callbacks use these mutexes,
  // so they must outlive it (members are destroyed in reverse order).
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  CURLSH* share_ = nullptr;

  struct Idle {
    Handle handle;
    std::uint64_t setupId = 0;
  };
  std::mutex idleMutex_;
  std::vector<Idle> idle_;
};

}  // namespace quorvane::platform
