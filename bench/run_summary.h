// How a figure measured in several runs is printed: the median, each run's value and their
// spread, and whether a goal is met.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::bench {

// "0.163 ms median (runs 0.160, 0.163, 0.170; spread 0.160-0.170)".
std::string acrossRuns(const std::vector<double>& perRun, std::string_view unit, int decimals);

// "goal <= 0.04 ms: met" or "...: missed".
std::string goalText(std::string_view goal, bool met);

}  // namespace quorvane::bench
