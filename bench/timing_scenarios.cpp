// Reaction and ticks, read from the fake's own timestamps of the requests the dev server sent.
#include <fmt/format.h>

#include <cstdio>

#include "bench/bench_stats.h"
#include "bench/process_scenarios.h"
#include "bench/reaction_figures.h"
#include "bench/run_summary.h"
#include "bench/scenario_support.h"
#include "bench/tick_figures.h"

namespace quorvane::bench {

namespace {

constexpr auto kProbeEvery = std::chrono::milliseconds(25);
// The probe's first exchanges start the fake's thread for its connection: not warm yet.
constexpr std::size_t kProbeWarmUp = 5;
constexpr double kReactionOverRttGoalUs = 100;
constexpr double kReactionP99GoalUs = 1000;
// The first second at 10 ms: long enough that one quick arrival among them shows the tick.
constexpr std::size_t kOriginArrivals = 100;
constexpr double kTickP99GoalUs = 1000;

// The sample count is printed beside the percentiles because a p99 over few values is little more
// than the maximum.
std::string percentiles(const std::vector<double>& values) {
  return fmt::format("p50 {:7.1f} us  p99 {:7.1f} us  max {:8.1f} us  (n {})",
                     percentile(values, 50), percentile(values, 99), percentile(values, 100),
                     values.size());
}

}  // namespace

int runReaction(const ScenarioOptions& options) {
  const RunPlan plan{.tasks = tasksOr(options, 1),
                     .interval = intervalOr(options, 0.05),
                     .freshItems = 1,
                     .roundTripEvery = kProbeEvery};
  printHeader(options,
              fmt::format("reaction: list reply written -> first claim received (fake's clock), "
                          "{} task(s) at {:.3f} s, 1 fresh matching item on every list reply; "
                          "beside it a bare keep-alive client's round trip to the same fake "
                          "every ~{} ms",
                          plan.tasks, plan.interval, kProbeEvery.count()));
  std::vector<double> reactionP50, reactionP99, rttP50, rttP99;
  std::vector<double> allReactions, allTrips;
  for (std::size_t i = 0; i < options.runs; ++i) {
    const auto run = runReporting(options, plan, fmt::format("run {}", i + 1));
    if (!run) return 1;
    const auto reactions = reactionsUs(requestsOfKind(run->requests, RequestKind::List),
                                       requestsOfKind(run->requests, RequestKind::Claim));
    auto trips =
        roundTripsUs(requestsOfKind(run->requests, RequestKind::UserInfo), run->probeWallNs);
    trips.erase(trips.begin(),
                trips.begin() + static_cast<std::ptrdiff_t>(std::min(kProbeWarmUp, trips.size())));
    // The probe speaks plain HTTP: over TLS the reaction stands alone, to set beside an http run.
    const bool probed = options.transport == PlatformTransport::Http;
    if (reactions.empty() || (probed && trips.empty())) {
      fmt::print(
          "  run {}: no reaction or no round trip was seen (list requests {}, claims {}, "
          "probe exchanges {}, profile requests at the fake {})\n",
          i + 1, countOf(*run, RequestKind::List), countOf(*run, RequestKind::Claim),
          run->probeWallNs.size(), countOf(*run, RequestKind::UserInfo));
      return 1;
    }
    fmt::print("  run {}: reaction    {}\n", i + 1, percentiles(reactions));
    if (probed) {
      fmt::print("         round trip  {}   load {} -> {}\n", percentiles(trips), run->loadBefore,
                 run->loadAfter);
    }
    std::fflush(stdout);
    reactionP50.push_back(percentile(reactions, 50));
    reactionP99.push_back(percentile(reactions, 99));
    if (probed) {
      rttP50.push_back(percentile(trips, 50));
      rttP99.push_back(percentile(trips, 99));
    }
    allReactions.insert(allReactions.end(), reactions.begin(), reactions.end());
    allTrips.insert(allTrips.end(), trips.begin(), trips.end());
  }
  fmt::print("  reaction p50:   {}\n", acrossRuns(reactionP50, "us", 1));
  fmt::print("  reaction p99:   {}\n", acrossRuns(reactionP99, "us", 1));
  fmt::print("  all runs pooled: reaction {}\n", percentiles(allReactions));
  const double p50 = median(reactionP50);
  const double p99 = median(reactionP99);
  if (rttP50.empty()) {
    fmt::print("  reaction p99 {:.1f} us: {}\n", p99, goalText("< 1 ms", p99 < kReactionP99GoalUs));
    return 0;
  }
  fmt::print("  round trip p50: {}\n", acrossRuns(rttP50, "us", 1));
  fmt::print("  round trip p99: {}\n", acrossRuns(rttP99, "us", 1));
  fmt::print("                   round trip {}\n", percentiles(allTrips));
  const double rtt = median(rttP50);
  fmt::print("  reaction p50 {:.1f} us against round trip p50 + 100 us = {:.1f} us: {}\n", p50,
             rtt + kReactionOverRttGoalUs,
             goalText("p50 <= RTT p50 + 0.1 ms", p50 <= rtt + kReactionOverRttGoalUs));
  fmt::print("  reaction p99 {:.1f} us: {}\n", p99, goalText("< 1 ms", p99 < kReactionP99GoalUs));
  return 0;
}

// Measures one task's list arrivals against its period, run by run. Offsets are judged by the
// median of the runs' p99s, while skipped and doubled multiples are summed, so a single one in any
// run misses that goal. As in runReaction, only a failed or too short run returns 1.
int runTicks(const ScenarioOptions& options) {
  const RunPlan plan{.tasks = 1, .interval = intervalOr(options, 0.01)};
  // Seconds to whole nanoseconds, with any fraction cut off: 0.01 s gives 10,000,000.
  const auto periodNs = static_cast<std::int64_t>(plan.interval * 1e9);
  printHeader(options,
              fmt::format("ticks: list request arrivals (fake's clock) against whole multiples of "
                          "{:.3f} s, 1 task, empty pool; origin from the first {} arrivals",
                          plan.interval, kOriginArrivals));
  std::vector<double> p99s;
  std::size_t skipped = 0;
  std::size_t doubled = 0;
  for (std::size_t i = 0; i < options.runs; ++i) {
    const auto run = runReporting(options, plan, fmt::format("run {}", i + 1));
    if (!run) return 1;
    // The first 100 arrivals only fix the origin and give no offsets, so a run needs at least 101
    // list requests to be measured. Skipped and doubled multiples are still counted over all
    // arrivals, those 100 included.
    const TickFigures ticks =
        tickFigures(requestsOfKind(run->requests, RequestKind::List), periodNs, kOriginArrivals);
    if (ticks.offsetsUs.empty()) {
      fmt::print("  run {}: too few list requests ({})\n", i + 1, ticks.arrivals);
      return 1;
    }
    fmt::print("  run {}: |offset| {}\n", i + 1, percentiles(ticks.offsetsUs));
    // The signed figures show the direction that |offset| hides: a p50 well above zero means
    // arrivals are mostly late, not scattered around the tick.
    fmt::print(
        "         signed p1 {:+.1f} us  p50 {:+.1f} us  p99 {:+.1f} us; multiples "
        "skipped {}, doubled {}; load {} -> {}\n",
        percentile(ticks.signedUs, 1), percentile(ticks.signedUs, 50),
        percentile(ticks.signedUs, 99), ticks.skipped, ticks.doubled, run->loadBefore,
        run->loadAfter);
    std::fflush(stdout);
    p99s.push_back(percentile(ticks.offsetsUs, 99));
    skipped += ticks.skipped;
    doubled += ticks.doubled;
  }
  // Only the p99 of the absolute offsets is held to the goal; the signed values are for reading.
  fmt::print("  |offset| p99: {}  {}\n", acrossRuns(p99s, "us", 1),
             goalText("< 1 ms", median(p99s) < kTickP99GoalUs));
  fmt::print("  multiples skipped {}, doubled {} in all runs: {}\n", skipped, doubled,
             goalText("none", skipped == 0 && doubled == 0));
  return 0;
}

}  // namespace quorvane::bench
