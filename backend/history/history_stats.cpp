#include "backend/history/history_stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <utility>

#include "claim/filters.h"
#include "claim/saturating_add.h"

namespace quorvane::backend {

namespace {

using std::chrono::system_clock;

// localtime_r fills the caller's struct, whereas localtime shares one static buffer between calls.
std::tm localTime(system_clock::time_point when) {
  const std::time_t seconds = system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

struct Gathered {
  DayFigures figures;
  std::vector<double> latencies;
  std::vector<double> publishToClaim;
};

}  // namespace

std::string localWallClock(system_clock::time_point when) {
  const std::tm local = localTime(when);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// Picks an existing value and does not interpolate: {4, 1, 3, 2} at 0.5 has rank ceil(2.0) = 2 and
// gives 2. The clamp keeps a fraction of 0 at the first value, where rank 0 would index before the
// start.
std::optional<double> percentile(std::vector<double>& values, double fraction) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::vector<DayFigures> dayFigures(std::span<const HistoryEntry> entries) {
  std::map<std::pair<std::string, std::string>, Gathered> days;
  for (const HistoryEntry& entry : entries) {
    const claim::ClaimRecord& claim = entry.claim;
    const std::string sent = localWallClock(claim.sentAt);
    Gathered& day = days[{sent.substr(0, 10), entry.account}];
    switch (claim.outcome) {
      case claim::ClaimOutcome::Claimed:
        ++day.figures.claimed;
        day.figures.itemsClaimed =
            claim::saturatingAdd(day.figures.itemsClaimed, claim.successCount);
        break;
      case claim::ClaimOutcome::Refused:
        ++day.figures.refused;
        break;
      case claim::ClaimOutcome::Failed:
        ++day.figures.failed;
        break;
    }
    if (claim.outcome != claim::ClaimOutcome::Failed) {
      day.latencies.push_back(static_cast<double>(claim.sinceListReply.count()) / 1000.0);
    }
    if (claim.outcome == claim::ClaimOutcome::Claimed && claim.successCount > 0) {
      const auto published = claim::parseWallClock(claim.publishTime);
      const auto claimedAt = claim::parseWallClock(sent);
      if (published && claimedAt && *published <= *claimedAt) {
        day.publishToClaim.push_back(static_cast<double>(claimedAt->seconds - published->seconds));
      }
    }
  }
  std::vector<DayFigures> figures;
  figures.reserve(days.size());
  for (auto& [key, day] : days) {
    day.figures.day = key.first;
    day.figures.account = key.second;
    day.figures.medianLatencyMs = percentile(day.latencies, 0.5);
    day.figures.p90LatencyMs = percentile(day.latencies, 0.9);
    day.figures.medianPublishToClaimSeconds = percentile(day.publishToClaim, 0.5);
    figures.push_back(std::move(day.figures));
  }
  return figures;
}

std::vector<HourCount> hourlyClaims(std::span<const HistoryEntry> entries,
                                    system_clock::time_point now, int hours) {
  // The start of the local hour holding `now`; zones whose offset is not whole
  // hours still get hours that start on their own clock's hour.
  const std::tm local = localTime(now);
  const auto hourStart = std::chrono::floor<std::chrono::seconds>(now) -
                         std::chrono::seconds(local.tm_min * 60 + local.tm_sec);
  std::vector<HourCount> counts(static_cast<std::size_t>(std::max(hours, 0)));
  for (std::size_t i = 0; i < counts.size(); ++i) {
    counts[i].start = hourStart - std::chrono::hours(counts.size() - 1 - i);
  }
  if (counts.empty()) return counts;
  const auto end = hourStart + std::chrono::hours(1);
  for (const HistoryEntry& entry : entries) {
    const auto sent = entry.claim.sentAt;
    if (entry.claim.outcome != claim::ClaimOutcome::Claimed || sent < counts.front().start ||
        sent >= end) {
      continue;
    }
    const auto index = std::chrono::duration_cast<std::chrono::hours>(sent - counts.front().start);
    std::int64_t& count = counts[static_cast<std::size_t>(index.count())].itemsClaimed;
    count = claim::saturatingAdd(count, entry.claim.successCount);
  }
  return counts;
}

}  // namespace quorvane::backend
