// Reaction and round trip from the fake's timestamps: what the engine adds between a list reply
// and its first claim, beside what a bare loopback exchange costs.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/fake_timing.h"

namespace quorvane::bench {

// For each answered list request: its reply written to the first claim the fake received after
// it and before the next list request, in microseconds. A list whose pass claimed nothing adds
// no figure. Both inputs in arrival order.
std::vector<double> reactionsUs(const std::vector<TimedRequest>& lists,
                                const std::vector<TimedRequest>& claims);

// A client's wall time per exchange less the fake's own time on it (received to replied), in
// microseconds: the loopback round trip. `exchanges` are the fake's records of the same
// requests, in the same order; the two are paired one to one from the start.
std::vector<double> roundTripsUs(const std::vector<TimedRequest>& exchanges,
                                 const std::vector<std::int64_t>& clientWallNs);

}  // namespace quorvane::bench
