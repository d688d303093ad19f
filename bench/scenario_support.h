// What the scenarios share: running with a report on failure, and the figures every run gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bench/process_run.h"
#include "bench/process_scenarios.h"

namespace quorvane::bench {

// Runs once; on failure prints why, naming `what`, and gives nothing.
std::optional<RunOutcome> runReporting(const ScenarioOptions& options, RunPlan plan,
                                       std::string_view what);

// The dev server alone for the scenario's run time: what it costs without any task.
std::optional<RunOutcome> runBaseline(const ScenarioOptions& options);

std::int64_t maxThreads(const RunOutcome& run);
std::int64_t medianThreads(const RunOutcome& run);
std::int64_t peakRssKb(const RunOutcome& run);
std::int64_t peakAnonKb(const RunOutcome& run);  // the largest RssAnon sampled
std::size_t countOf(const RunOutcome& run, RequestKind kind);

// CPU milliseconds per list request the fake saw, after taking off the baseline's CPU.
double cpuPerPassMs(const RunOutcome& run, const RunOutcome& baseline);

double toMegabytes(std::int64_t kb);  // MB of 1024 kB, as /proc counts

// The scenario's task count and interval unless the options override them.
std::size_t tasksOr(const ScenarioOptions& options, std::size_t fallback);
double intervalOr(const ScenarioOptions& options, double fallback);

void printHeader(const ScenarioOptions& options, std::string_view title);

// The run's connections, its first 3 s of polls against the ticks due, and claims that had to
// open a connection.
void printConnections(const RunOutcome& run, const RunOutcome& baseline, std::size_t tasks,
                      double interval);

}  // namespace quorvane::bench
