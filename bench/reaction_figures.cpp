/*
 * Turns nanosecond timestamps into microsecond figures. Reactions pair lists with claims by time,
 * round trips pair records by position, and both pass over a record that has no reply time.
 */
#include "bench/reaction_figures.h"

#include <algorithm>

namespace quorvane::bench {

std::vector<double> reactionsUs(const std::vector<TimedRequest>& lists,
                                const std::vector<TimedRequest>& claims) {
  std::vector<double> reactions;
  // Moves only forward across all lists, which is why both inputs must be in arrival order.
  auto claim = claims.begin();
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (!lists[i].repliedNs) continue;
    const std::int64_t replied = *lists[i].repliedNs;
    while (claim != claims.end() && claim->receivedNs < replied) ++claim;
    if (claim == claims.end()) break;
    // A claim after the next list request belongs to a later pass.
    if (i + 1 < lists.size() && claim->receivedNs > lists[i + 1].receivedNs) continue;
    // A reply at 5000 ns and a claim at 65000 ns give 60 us.
    reactions.push_back(static_cast<double>(claim->receivedNs - replied) / 1000.0);
  }
  return reactions;
}

std::vector<double> roundTripsUs(const std::vector<TimedRequest>& exchanges,
                                 const std::vector<std::int64_t>& clientWallNs) {
  std::vector<double> trips;
  const std::size_t count = std::min(exchanges.size(), clientWallNs.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Skipping here keeps the pairing, as both vectors share the index. A wall time of 180000 ns
    // with 30000 ns in the fake gives 150 us.
    if (!exchanges[i].repliedNs) continue;
    const std::int64_t inFake = *exchanges[i].repliedNs - exchanges[i].receivedNs;
    trips.push_back(static_cast<double>(clientWallNs[i] - inFake) / 1000.0);
  }
  return trips;
}

}  // namespace quorvane::bench
