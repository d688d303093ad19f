#include "bench/scenario_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/bench_stats.h"
#include "bench/connection_figures.h"

namespace quorvane::bench {

std::optional<RunOutcome> runReporting(const ScenarioOptions& options, RunPlan plan,
                                       std::string_view what) {
  plan.duration = options.duration;
  plan.sampleEvery = options.sampleEvery;
  plan.transport = options.transport;
  // The probe speaks plain HTTP to the fake.
  if (plan.transport != PlatformTransport::Http) plan.roundTripEvery = {};
  auto run = runOnce(options.programs, plan);
  if (!run) {
    fmt::print("  {}: failed: {}\n", what, run.error());
    std::fflush(stdout);
    return std::nullopt;
  }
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
  fmt::print("{} over {} ({} runs of {:.0f} s; {}; load average {})\n", title,
             transportName(options.transport), options.runs, toMillis(options.duration) / 1000.0,
             nowText(), loadAverage());
  std::fflush(stdout);
}

void printConnections(const RunOutcome& run, const RunOutcome& baseline, std::size_t tasks,
                      double interval) {
  const ConnectionFigures figures = connectionFigures(run.requests);
  constexpr std::int64_t kWindowNs = 3'000'000'000;
  // Tasks start within a few ms, well inside one interval: each has its first tick at its start
  // and 3 s / interval of them in the window.
  const auto ticksDue =
      static_cast<std::size_t>(static_cast<double>(tasks) * std::ceil(3.0 / interval - 1e-9));
  const std::size_t early = listsWithin(run.requests, run.tasksStartingNs, kWindowNs);
  const double aboveIdleMb = toMegabytes(peakRssKb(run)) - toMegabytes(peakRssKb(baseline));
  fmt::print(
      "    connections: {} used, {} open at the end ({:.2f} MB RSS above the idle dev server "
      "per open one); lists in the 3 s after the tasks started: {} of {} ticks due ({:.1f} %); "
      "claims opening a connection: {} of {}, after the first pass {} of {}\n",
      figures.connections, run.openConnections,
      run.openConnections > 0 ? aboveIdleMb / static_cast<double>(run.openConnections) : 0.0, early,
      ticksDue, ticksDue > 0 ? 100.0 * static_cast<double>(early) / ticksDue : 0.0,
      figures.claimsOpeningAConnection, figures.claims, figures.laterClaimsOpeningAConnection,
      figures.laterClaims);
  std::fflush(stdout);
}

}  // namespace quorvane::bench
