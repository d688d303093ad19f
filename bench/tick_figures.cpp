#include "bench/tick_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quorvane::bench {

namespace {

std::int64_t nearestMultiple(std::int64_t since, std::int64_t periodNs) {
  return static_cast<std::int64_t>(
      std::llround(static_cast<double>(since) / static_cast<double>(periodNs)));
}

// A pass's request never comes before its tick (the ticker waits for the due time), so an
// arrival belongs to the multiple at or before it; a quarter period before is still allowed for
// the origin being an estimate. Matching to the nearest multiple instead would count an arrival
// late by more than half a period as early for the next one, and a busy machine makes those.
std::int64_t multipleAtOrBefore(std::int64_t since, std::int64_t periodNs) {
  return static_cast<std::int64_t>(
      std::floor((static_cast<double>(since) + static_cast<double>(periodNs) / 4) /
                 static_cast<double>(periodNs)));
}

}  // namespace

TickFigures tickFigures(const std::vector<TimedRequest>& arrivals, std::int64_t periodNs,
                        std::size_t originArrivals) {
  TickFigures figures;
  figures.arrivals = arrivals.size();
  if (arrivals.size() <= originArrivals || periodNs <= 0 || originArrivals == 0) return figures;

  const std::int64_t first = arrivals.front().receivedNs;
  std::int64_t origin = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < originArrivals; ++i) {
    const std::int64_t k = nearestMultiple(arrivals[i].receivedNs - first, periodNs);
    origin = std::min(origin, arrivals[i].receivedNs - k * periodNs);
  }

  std::map<std::int64_t, std::size_t> perMultiple;
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    const std::int64_t since = arrivals[i].receivedNs - origin;
    const std::int64_t k = multipleAtOrBefore(since, periodNs);
    ++perMultiple[k];
    if (i < originArrivals) continue;
    const double offset = static_cast<double>(since - k * periodNs) / 1000.0;
    figures.signedUs.push_back(offset);
    figures.offsetsUs.push_back(std::abs(offset));
  }
  const std::int64_t firstK = perMultiple.begin()->first;
  const std::int64_t lastK = perMultiple.rbegin()->first;
  figures.skipped = static_cast<std::size_t>(lastK - firstK + 1) - perMultiple.size();
  for (const auto& [k, count] : perMultiple) {
    if (count > 1) ++figures.doubled;
  }
  return figures;
}

}  // namespace quorvane::bench
