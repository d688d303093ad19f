// Figures drawn from the claim history: per account and day, and per hour.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/history/history_entry.h"

namespace quorvane::backend {

struct DayFigures {
  std::string day;  // local date, YYYY-MM-DD
  std::string account;
  std::int64_t itemsClaimed = 0;  // the platform's success counts added up
  std::int64_t claimed = 0;       // claim requests per outcome
  std::int64_t refused = 0;
  std::int64_t failed = 0;
  // From list reply to claim reply over the answered claims (claimed and refused).
  std::optional<double> medianLatencyMs;
  std::optional<double> p90LatencyMs;
  // From the item's publish time to the claim, over claimed items whose publish
  // time reads as a local wall-clock time.
  std::optional<double> medianPublishToClaimSeconds;
};

// Ordered by day, then account.
std::vector<DayFigures> dayFigures(std::span<const HistoryEntry> entries);

// Items claimed in each of the `hours` whole local hours ending with the one
// holding `now`, oldest first.
struct HourCount {
  std::chrono::system_clock::time_point start;
  std::int64_t itemsClaimed = 0;
};
std::vector<HourCount> hourlyClaims(std::span<const HistoryEntry> entries,
                                    std::chrono::system_clock::time_point now, int hours = 24);

// The value at the nearest rank; nullopt for no values. Sorts `values`.
std::optional<double> percentile(std::vector<double>& values, double fraction);

// Local "YYYY-MM-DD HH:MM:SS" of a moment.
std::string localWallClock(std::chrono::system_clock::time_point when);

}  // namespace quorvane::backend
