// When a request to a platform host may start. Over HTTP/2 every request goes at once, as a
// stream of the one connection; over HTTP/1.1 with TLS each request needs a connection of its
// own, and opening one costs a handshake, so routine requests (polls, lookups) queue for a pool
// that grows only while requests wait. Claims never queue here. Until a host has answered once
// its protocol is unknown, and a single routine request goes first to learn it: otherwise every
// task started together would open a connection of its own at once.
//
// Plain HTTP is left as it always was: every request starts at once.
//
// Loop thread only. Holds no connection itself: libcurl's pool does; this only decides when a
// transfer is handed to it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/http_types.h"

namespace quorvane::platform {

// What a host's connection turned out to be, learned from an answer.
enum class HostTransport { Unknown, Multiplexed, Serial };

// "scheme://authority" of an absolute address, in lower case: the pool a request goes to.
std::string hostKey(std::string_view url);

class RequestLanes {
 public:
  using Start = std::move_only_function<void()>;

  // A ticket for a request that entered; hand it back to leave().
  struct Ticket {
    std::string host;  // empty: never counted (plain HTTP)
    Urgency urgency = Urgency::Routine;
    bool holdsPlace = false;  // counted among the host's routine requests under way
    bool stalled = false;     // under way past connections::kStalledAfter: counted apart
  };

  struct Entry {
    Ticket ticket;
    bool startNow = false;  // else the caller must park() it
  };

  // `host` is scheme://host:port; `tls` whether the request goes over TLS.
  Entry enter(std::string host, bool tls, Urgency urgency);
  // Keeps a request that may not start yet, to hand back from a later leave().
  void park(const Ticket& ticket, Start start);
  // A parked request is starting (its place was counted when leave() handed it back).
  static void admitted(Ticket& ticket);

  // The request of `ticket` has ended; `learned` is the transport its answer came over, if it
  // got one. Returns the waiting requests that may now start, in order: the caller starts them
  // after it has finished with the one that ended.
  std::vector<Start> leave(const Ticket& ticket, std::optional<HostTransport> learned);

  // The request of `ticket` has been under way too long to hold its place
  // (connections::kStalledAfter): it keeps going, uncounted, and the next waiting one may start.
  // The ticket then holds no place; pass it to leave() as it is now.
  std::vector<Start> stalled(Ticket& ticket);

  // Drops every waiting request unrun.
  void clear() { hosts_.clear(); }

  // For tests and tools.
  HostTransport transport(const std::string& host) const;
  std::size_t waiting(const std::string& host) const;
  std::size_t ceiling(const std::string& host) const;

 private:
  struct Host {
    HostTransport transport = HostTransport::Unknown;
    std::size_t routineUnderWay = 0;
    std::size_t routineStalled = 0;  // still under way, no longer holding a place
    std::size_t ceiling = 0;         // routine requests at once over HTTP/1.1
    std::deque<Start> waiting;
  };

  static bool mayStartRoutine(const Host& host);
  static std::vector<Start> admitWaiting(Host& host);

  std::unordered_map<std::string, Host> hosts_;
};

}  // namespace quorvane::platform
