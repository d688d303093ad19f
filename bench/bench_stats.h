// Small statistics and printing helpers shared by the benchmark programs.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quorvane::bench {

using Clock = std::chrono::steady_clock;

// Nearest-rank percentile (p in [0, 100]) of a copy of `values`; 0 when empty.
double percentile(std::vector<double> values, double p);
double median(std::vector<double> values);

double toMicros(Clock::duration d);
double toMillis(Clock::duration d);

// "2024-05-01 08:30" in local time, for the report header.
std::string nowText();

}  // namespace quorvane::bench
