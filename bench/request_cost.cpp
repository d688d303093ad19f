#include "bench/request_cost.h"

#include <time.h>

#include "bench/bench_stats.h"

namespace quorvane::bench {

namespace {

double threadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace

std::vector<ContenderCost> measureRounds(const std::vector<Contender>& contenders, int rounds,
                                         int perRound) {
  std::vector<ContenderCost> costs;
  for (const Contender& contender : contenders) {
    costs.push_back(
        {.name = contender.name, .wallMicros = {}, .threadCpuMicros = {}, .failures = 0});
    // Opens the connection and fills caches before anything is timed.
    for (int i = 0; i < 50; ++i) costs.back().failures += contender.sendOnce() ? 0 : 1;
  }
  for (int round = 0; round < rounds; ++round) {
    // The order turns every round so that no contender always follows the same one.
    for (std::size_t step = 0; step < contenders.size(); ++step) {
      const std::size_t c = (step + static_cast<std::size_t>(round)) % contenders.size();
      const double cpuStart = threadCpuMicros();
      const auto start = Clock::now();
      for (int i = 0; i < perRound; ++i) costs[c].failures += contenders[c].sendOnce() ? 0 : 1;
      costs[c].wallMicros.push_back(toMicros(Clock::now() - start) / perRound);
      costs[c].threadCpuMicros.push_back((threadCpuMicros() - cpuStart) / perRound);
    }
  }
  return costs;
}

}  // namespace quorvane::bench
