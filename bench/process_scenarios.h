// The whole-process scenarios of process_bench. Each runs the program several times, prints
// every run's figures and then their medians, and returns the exit code.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "bench/process_run.h"

namespace quorvane::bench {

struct ScenarioOptions {
  Programs programs;
  std::size_t runs = 3;
  std::chrono::milliseconds duration{15000};
  std::chrono::milliseconds sampleEvery{10};
  // Override a scenario's own task count and interval.
  std::optional<std::size_t> tasks;
  std::optional<double> interval;
  std::vector<std::size_t> scaleSizes{100, 300, 1000};
  PlatformTransport transport = PlatformTransport::Https2;
};

int runPassCost(const ScenarioOptions& options);   // 50 tasks at 100 ms, empty pool
int runClaimCost(const ScenarioOptions& options);  // 1 task at 100 ms, 5 fresh items a list
int runReaction(const ScenarioOptions& options);   // list reply to first claim, beside the RTT
int runThreads(const ScenarioOptions& options);    // 50 tasks; 10 tasks at 1 ms, all hung
int runMemory(const ScenarioOptions& options);     // peak RSS with 50 tasks
int runTicks(const ScenarioOptions& options);      // arrivals against multiples of 10 ms
int runScale(const ScenarioOptions& options);      // 100, 300, 1000 tasks at 1 s

}  // namespace quorvane::bench
