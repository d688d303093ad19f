/*
 * Formats per-run figures as one line of text, with the number of decimals chosen by the caller.
 */
#include "bench/run_summary.h"

#include <fmt/format.h>

#include <algorithm>

#include "bench/bench_stats.h"

namespace quorvane::bench {

std::string acrossRuns(const std::vector<double>& perRun, std::string_view unit, int decimals) {
  // The minimum and maximum below need at least one value.
  if (perRun.empty()) return "no run";
  std::string runs;
  for (const double value : perRun) {
    if (!runs.empty()) runs += ", ";
    runs += fmt::format("{:.{}f}", value, decimals);
  }
  const auto [low, high] = std::ranges::minmax(perRun);
  // The space belongs to the suffix, so an empty unit leaves no double space before "median".
  const std::string suffix = unit.empty() ? std::string() : " " + std::string(unit);
  return fmt::format("{:.{}f}{} median (runs {}; spread {:.{}f}-{:.{}f})", median(perRun), decimals,
                     suffix, runs, low, decimals, high, decimals);
}

std::string goalText(std::string_view goal, bool met) {
  return fmt::format("goal {}: {}", goal, met ? "met" : "missed");
}

}  // namespace quorvane::bench
