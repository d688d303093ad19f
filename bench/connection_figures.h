// What a run did with connections to the platform, read off the fake's records and the
// system's socket table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/fake_timing.h"

namespace quorvane::bench {

struct ConnectionFigures {
  std::size_t connections = 0;  // that carried at least one request
  std::size_t claims = 0;
  std::size_t claimsOpeningAConnection = 0;  // the first request of their connection
  // The same, counting only claims that arrived after the second list request: the first pass
  // has run by then, and every connection a claim needs should be warm.
  std::size_t laterClaims = 0;
  std::size_t laterClaimsOpeningAConnection = 0;
};

ConnectionFigures connectionFigures(const std::vector<TimedRequest>& requests);

// List requests that arrived in [fromNs, fromNs + windowNs).
std::size_t listsWithin(const std::vector<TimedRequest>& requests, std::int64_t fromNs,
                        std::int64_t windowNs);

// Established TCP connections on loopback whose far end is `port`: the client ends of the
// connections to a server there (Linux; 0 elsewhere).
std::size_t openConnectionsTo(std::uint16_t port);

}  // namespace quorvane::bench
