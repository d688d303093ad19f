/*
 * Times several ways of sending a request in turn, after an untimed warm-up of each. Every round
 * adds one wall and one CPU mean per contender, with costs and contenders sharing their index.
 */
#include "bench/request_cost.h"

#include "bench/bench_stats.h"

namespace quorvane::bench {

namespace {

double cpuMicros(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The first clock is that of the calling thread, so this must run on the thread that calls
// sendSequence.
double senderCpuMicros(const std::vector<clockid_t>& helperClocks) {
  double total = cpuMicros(CLOCK_THREAD_CPUTIME_ID);
  for (const clockid_t clock : helperClocks) total += cpuMicros(clock);
  return total;
}

}  // namespace

std::vector<ContenderCost> measureRounds(const std::vector<Contender>& contenders, int rounds,
                                         int perRound, const std::vector<clockid_t>& helperClocks) {
  std::vector<ContenderCost> costs;
  for (const Contender& contender : contenders) {
    costs.push_back(
        {.name = contender.name, .wallMicros = {}, .senderCpuMicros = {}, .failures = 0});
    // Opens the connection and fills caches before anything is timed.
    costs.back().failures += contender.sendSequence(50);
  }
  for (int round = 0; round < rounds; ++round) {
    // The order turns every round so that no contender always follows the same one.
    for (std::size_t step = 0; step < contenders.size(); ++step) {
      // With three contenders round 0 goes 0, 1, 2 and round 1 goes 1, 2, 0.
      const std::size_t c = (step + static_cast<std::size_t>(round)) % contenders.size();
      // CPU is read outside the wall-clock span, so reading the helper clocks does not add to the
      // wall time.
      const double cpuStart = senderCpuMicros(helperClocks);
      const auto start = Clock::now();
      // Warm-up failures are in this count too. A failed request still counts in the means, which
      // divide by perRound whatever the outcome.
      costs[c].failures += contenders[c].sendSequence(perRound);
      costs[c].wallMicros.push_back(toMicros(Clock::now() - start) / perRound);
      costs[c].senderCpuMicros.push_back((senderCpuMicros(helperClocks) - cpuStart) / perRound);
    }
  }
  return costs;
}

}  // namespace quorvane::bench
