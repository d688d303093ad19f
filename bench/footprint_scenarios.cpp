// Threads and memory of the dev server, sampled from /proc/PID/status during each run.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "bench/bench_stats.h"
#include "bench/process_scenarios.h"
#include "bench/run_summary.h"
#include "bench/scenario_support.h"

namespace quorvane::bench {

namespace {

// Four in the backend, and the dev server's own listener thread beside them.
constexpr std::int64_t kThreadGoal = 5;
// In megabytes, as toMegabytes gives them; the goal text in runMemory repeats the number.
constexpr double kRssGoalMb = 12;

// The maximum thread count of each run of `plan`.
std::optional<std::vector<double>> threadRuns(const ScenarioOptions& options, const RunPlan& plan) {
  std::vector<double> maxima;
  for (std::size_t i = 0; i < options.runs; ++i) {
    const auto run = runReporting(options, plan, fmt::format("run {}", i + 1));
    // Gives up all the runs, so the caller never judges a median of only some of them.
    if (!run) return std::nullopt;
    // The answered count takes in requests of every kind, not just lists, so it can exceed the
    // list count beside it. In the hanging runs it shows whether any request did get a reply.
    fmt::print(
        "  run {}: threads max {}, median of samples {} ({} samples), list requests {}, "
        "answered {}; load {} -> {}\n",
        i + 1, maxThreads(*run), medianThreads(*run), run->samples.size(),
        countOf(*run, RequestKind::List),
        std::ranges::count_if(run->requests,
                              [](const TimedRequest& r) { return r.repliedNs.has_value(); }),
        run->loadBefore, run->loadAfter);
    // Shows the line before the next run starts, even when stdout goes to a file.
    std::fflush(stdout);
    maxima.push_back(static_cast<double>(maxThreads(*run)));
  }
  return maxima;
}

}  // namespace

// Measures the thread count under two loads, one where requests are answered and one where they
// hang, and holds both to the same goal. If threads grew with the number of requests waiting, the
// second load would show it.
int runThreads(const ScenarioOptions& options) {
  printHeader(options, fmt::format("threads: the dev server's Threads, sampled every {} ms",
                                   options.sampleEvery.count()));
  const RunPlan busy{.tasks = tasksOr(options, 50), .interval = intervalOr(options, 0.1)};
  fmt::print(" {} tasks at {:.3f} s, empty pool:\n", busy.tasks, busy.interval);
  const auto busyMaxima = threadRuns(options, busy);
  if (!busyMaxima) return 1;
  // Unlike the busy plan, this one is fixed: the options for tasks and interval do not change it.
  const RunPlan hung{.tasks = 10, .interval = 0.001, .hang = true};
  fmt::print(" {} tasks at {:.3f} s, every request hangs:\n", hung.tasks, hung.interval);
  const auto hungMaxima = threadRuns(options, hung);
  if (!hungMaxima) return 1;
  const auto goal = static_cast<double>(kThreadGoal);
  // The median decides, so run maxima of 5, 5 and 6 still meet the goal of 5; the lines of the
  // single runs show the 6.
  fmt::print("  threads max, {} tasks: {}  {}\n", busy.tasks, acrossRuns(*busyMaxima, "", 0),
             goalText("<= 5 (4 backend + the listener)", median(*busyMaxima) <= goal));
  fmt::print("  threads max, 10 hung tasks: {}  {}\n", acrossRuns(*hungMaxima, "", 0),
             goalText("<= 5 (4 backend + the listener)", median(*hungMaxima) <= goal));
  return 0;
}

int runMemory(const ScenarioOptions& options) {
  const RunPlan plan{.tasks = tasksOr(options, 50), .interval = intervalOr(options, 0.1)};
  printHeader(options, fmt::format("memory: the dev server's peak RSS (VmHWM), {} tasks at "
                                   "{:.3f} s, empty pool",
                                   plan.tasks, plan.interval));
  // The same dev server with no task, so that the tasks' share can be told from the program's.
  const auto baseline = runBaseline(options);
  if (!baseline) return 1;
  std::vector<double> peaks;
  std::vector<double> anonPeaks;
  for (std::size_t i = 0; i < options.runs; ++i) {
    const auto run = runReporting(options, plan, fmt::format("run {}", i + 1));
    if (!run) return 1;
    const std::int64_t endRss = run->samples.empty() ? 0 : run->samples.back().rssKb;
    fmt::print(
        "  run {}: VmHWM {} kB ({:.1f} MB), VmRSS at the end {} kB, RssAnon peak {} kB; "
        "load {} -> {}\n",
        i + 1, peakRssKb(*run), toMegabytes(peakRssKb(*run)), endRss, peakAnonKb(*run),
        run->loadBefore, run->loadAfter);
    std::fflush(stdout);
    printConnections(*run, *baseline, plan.tasks, plan.interval);
    peaks.push_back(toMegabytes(peakRssKb(*run)));
    anonPeaks.push_back(toMegabytes(peakAnonKb(*run)));
  }
  fmt::print("  RssAnon peak: {} (no task: {:.1f} MB)\n", acrossRuns(anonPeaks, "MB", 1),
             toMegabytes(peakAnonKb(*baseline)));
  fmt::print("  peak RSS: {}  {}\n", acrossRuns(peaks, "MB", 1),
             goalText("<= 12 MB", median(peaks) <= kRssGoalMb));
  return 0;
}

}  // namespace quorvane::bench
