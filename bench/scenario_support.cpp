/*
 * Runs a plan under the scenario's options and reduces the outcome to the figures that get
 * printed. Failures are printed here and come back as nullopt, so a caller only has to test for a
 * value. The thread and memory figures come from the status samples, the pass count from the
 * fake's request records.
 */
#include "bench/scenario_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "bench/bench_stats.h"

namespace quorvane::bench {

std::optional<RunOutcome> runReporting(const ScenarioOptions& options, RunPlan plan,
                                       std::string_view what) {
  // These two always come from the options, so values a caller sets for them in the plan have no
  // effect.
  plan.duration = options.duration;
  plan.sampleEvery = options.sampleEvery;
  auto run = runOnce(options.programs, plan);
  if (!run) {
    fmt::print("  {}: failed: {}\n", what, run.error());
    // Redirected output is buffered, and a run takes long enough that the line should show at
    // once.
    std::fflush(stdout);
    return std::nullopt;
  }
  // A killed run is still returned with its figures; only this line tells it apart in the output.
  if (run->killed) fmt::print("  {}: the dev server did not end on SIGTERM; killed\n", what);
  return std::move(*run);
}

std::optional<RunOutcome> runBaseline(const ScenarioOptions& options) {
  auto run = runReporting(options, RunPlan{.tasks = 0}, "baseline");
  if (run) {
    fmt::print(
        "  baseline (dev server, no task, {:.0f} s): CPU {:.1f} ms, threads max {}, "
        "RSS peak {:.1f} MB (RssAnon {:.1f} MB)\n",
        toMillis(options.duration) / 1000.0, static_cast<double>(run->cpu.count()) / 1000.0,
        maxThreads(*run), toMegabytes(peakRssKb(*run)), toMegabytes(peakAnonKb(*run)));
    std::fflush(stdout);
  }
  return run;
}

std::int64_t maxThreads(const RunOutcome& run) {
  std::int64_t most = 0;
  for (const StatusSample& sample : run.samples) most = std::max(most, sample.threads);
  return most;
}

// The cast drops any fraction, so a median of 4.5 is given as 4.
std::int64_t medianThreads(const RunOutcome& run) {
  std::vector<double> counts;
  for (const StatusSample& sample : run.samples) {
    counts.push_back(static_cast<double>(sample.threads));
  }
  return static_cast<std::int64_t>(median(counts));
}

// hwmKb is the kernel's own high-water mark, so the last reading runOnce adds before the stop
// covers peaks between samples. peakAnonKb has no such mark behind it and can miss a short peak.
std::int64_t peakRssKb(const RunOutcome& run) {
  std::int64_t peak = 0;
  for (const StatusSample& sample : run.samples) peak = std::max(peak, sample.hwmKb);
  return peak;
}

std::int64_t peakAnonKb(const RunOutcome& run) {
  std::int64_t peak = 0;
  for (const StatusSample& sample : run.samples) peak = std::max(peak, sample.anonKb);
  return peak;
}

std::size_t countOf(const RunOutcome& run, RequestKind kind) {
  return static_cast<std::size_t>(std::ranges::count_if(
      run.requests, [kind](const TimedRequest& r) { return r.kind == kind; }));
}

// Counts each list request as one pass: 1500 ms against a baseline of 500 ms over 500 lists is 2
// ms a pass. The baseline must have run for the same duration, and one that used more CPU than the
// run makes the result negative.
double cpuPerPassMs(const RunOutcome& run, const RunOutcome& baseline) {
  const std::size_t passes = countOf(run, RequestKind::List);
  if (passes == 0) return 0;
  const auto extra = run.cpu - baseline.cpu;
  return static_cast<double>(extra.count()) / 1000.0 / static_cast<double>(passes);
}

double toMegabytes(std::int64_t kb) {
  return static_cast<double>(kb) / 1024.0;
}

// An override of 0 counts as set and replaces the fallback.
std::size_t tasksOr(const ScenarioOptions& options, std::size_t fallback) {
  return options.tasks.value_or(fallback);
}

double intervalOr(const ScenarioOptions& options, double fallback) {
  return options.interval.value_or(fallback);
}

void printHeader(const ScenarioOptions& options, std::string_view title) {
  fmt::print("{} ({} runs of {:.0f} s; {}; load average {})\n", title, options.runs,
             toMillis(options.duration) / 1000.0, nowText(), loadAverage());
  std::fflush(stdout);
}

}  // namespace quorvane::bench
