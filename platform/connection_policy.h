// How the program uses connections to a platform: one place for every number that shapes the
// pool, read by the loop (its multi handle), the client (each transfer) and the request lanes.
// docs/platform-client.md, "Connections", says why each is what it is.
#pragma once

#include <chrono>
#include <cstddef>

namespace quorvane::platform::connections {

// Routine requests under way to one HTTP/1.1 host over TLS, stalled ones included: what bounds the
// connections of an HTTP/1.1 pool whose requests the platform sits on. Not a cap in libcurl:
// there it would hold every request to the host, lookups and claims as well, behind the hung
// ones. Claims are never held; plain http is not held at all, as it always was.
inline constexpr std::size_t kMaxRoutinePerHost = 32;
// Idle connections kept open (over all hosts) for the next request. Left to libcurl's default
// (four per transfer under way when one ends) a burst that thins out would lose warm ones.
inline constexpr long kMaxIdle = 32;
// Streams on one HTTP/2 connection before libcurl opens another.
inline constexpr long kMaxStreams = 100;

// HTTP/1.1 over TLS: routine requests (polls, lookups) that may be under way at once to one
// host. The pool starts small and grows by one each time a request ends while others wait, so
// tasks started together never open a connection each at once.
inline constexpr std::size_t kSerialStart = 2;
inline constexpr std::size_t kSerialMax = 12;
// A routine request under way for longer than this stops holding its place, so one the platform
// sits on (a stuck query, a hung first answer) does not hold every other task's polls for the
// whole request deadline. It does not grow the pool: a stall is not load.
inline constexpr std::chrono::milliseconds kStalledAfter{2000};

}  // namespace quorvane::platform::connections
