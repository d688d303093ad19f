/*
 * Computes percentiles over samples and converts clock durations and the current time for
 * printing. The median is the 50th percentile, so both follow the same ranking rule.
 */
#include "bench/bench_stats.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace quorvane::bench {

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  // Nearest rank: never interpolates, so a p99 is a value that was observed.
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  // Ranks count from 1 and indexes from 0. For ten values, p 99 gives rank 10 and index 9, p 50
  // gives index 4, and p 0 has rank 0, which is kept at index 0.
  const std::size_t index = rank == 0 ? 0 : std::min(rank, values.size()) - 1;
  return values[index];
}

double median(std::vector<double> values) {
  return percentile(std::move(values), 50);
}

double toMicros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double toMillis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string nowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace quorvane::bench
