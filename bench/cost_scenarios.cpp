// CPU per pass: the dev server's CPU over a run, less what it costs with no task over the same
// time, divided by the list requests the fake saw.
#include <fmt/format.h>

#include <cstdio>

#include "bench/bench_stats.h"
#include "bench/process_scenarios.h"
#include "bench/run_summary.h"
#include "bench/scenario_support.h"

namespace quorvane::bench {

namespace {

// Milliseconds of CPU per pass. The printed goal text in runPassCost repeats this number by hand,
// so the two have to change together, as do kClaimPassGoalMs and the text in runClaimCost.
constexpr double kIdlePassGoalMs = 0.04;
constexpr double kClaimPassGoalMs = 0.5;

// The CPU counts are in microseconds and are divided by 1000 for printing, so a count of 1500
// shows as 1.5 ms. `index` counts from 0 and is printed from 1.
void printCostRun(std::size_t index, const RunOutcome& run, const RunOutcome& baseline) {
  fmt::print(
      "  run {}: passes {}, claims {}, CPU {:.1f} ms (baseline {:.1f} ms) = {:.4f} ms per pass; "
      "threads max {}, RSS peak {:.1f} MB; tasks started in {} ms; load {} -> {}\n",
      index + 1, countOf(run, RequestKind::List), countOf(run, RequestKind::Claim),
      static_cast<double>(run.cpu.count()) / 1000.0,
      static_cast<double>(baseline.cpu.count()) / 1000.0, cpuPerPassMs(run, baseline),
      maxThreads(run), toMegabytes(peakRssKb(run)), run.startTasks.count(), run.loadBefore,
      run.loadAfter);
  // Stdout is buffered in blocks when it goes to a file or pipe; the flush shows this run's line
  // before the next run begins.
  std::fflush(stdout);
}

// Runs `plan` options.runs times after one baseline run; the CPU per pass of each run.
std::optional<std::vector<double>> costRuns(const ScenarioOptions& options, const RunPlan& plan,
                                            const RunOutcome& baseline,
                                            std::vector<RunOutcome>* kept = nullptr) {
  std::vector<double> perPass;
  for (std::size_t i = 0; i < options.runs; ++i) {
    auto run = runReporting(options, plan, fmt::format("run {}", i + 1));
    if (!run) return std::nullopt;
    printCostRun(i, *run, baseline);
    printConnections(*run, baseline, plan.tasks, plan.interval);
    perPass.push_back(cpuPerPassMs(*run, baseline));
    if (kept) kept->push_back(std::move(*run));
  }
  return perPass;
}

}  // namespace

int runPassCost(const ScenarioOptions& options) {
  const RunPlan plan{.tasks = tasksOr(options, 50), .interval = intervalOr(options, 0.1)};
  printHeader(options, fmt::format("pass-cost: CPU per pass, {} tasks at {:.3f} s, empty pool",
                                   plan.tasks, plan.interval));
  const auto baseline = runBaseline(options);
  if (!baseline) return 1;
  const auto perPass = costRuns(options, plan, *baseline);
  if (!perPass) return 1;
  // The goal is judged on the median of the runs. Missing it changes only the printed text: the
  // function still returns 0, and 1 is kept for a baseline or a run that failed.
  fmt::print("  CPU per pass: {}  {}\n", acrossRuns(*perPass, "ms", 4),
             goalText("<= 0.04 ms", median(*perPass) <= kIdlePassGoalMs));
  return 0;
}

// The claims are not divided out: their CPU counts toward the pass whose list reply brought the
// items, which is why this goal is looser than that of runPassCost.
int runClaimCost(const ScenarioOptions& options) {
  const RunPlan plan{
      .tasks = tasksOr(options, 1), .interval = intervalOr(options, 0.1), .freshItems = 5};
  printHeader(options,
              fmt::format("claim-cost: CPU per pass, {} task(s) at {:.3f} s, {} fresh matching "
                          "items on every list reply (a pass: the list and {} claims)",
                          plan.tasks, plan.interval, plan.freshItems, plan.freshItems));
  const auto baseline = runBaseline(options);
  if (!baseline) return 1;
  std::vector<RunOutcome> runs;
  // The outcomes are kept as well, because the claims per pass below need the request counts of
  // each run.
  const auto perPass = costRuns(options, plan, *baseline, &runs);
  if (!perPass) return 1;
  std::vector<double> claimsPerPass;
  for (const RunOutcome& run : runs) {
    const auto passes = static_cast<double>(countOf(run, RequestKind::List));
    // A run in which no list request arrived counts as 0 instead of dividing by zero. With 200
    // lists and 1000 claims the value is 5.
    claimsPerPass.push_back(
        passes > 0 ? static_cast<double>(countOf(run, RequestKind::Claim)) / passes : 0);
  }
  fmt::print("  claims per pass: {}\n", acrossRuns(claimsPerPass, "", 2));
  fmt::print("  CPU per pass: {}  {}\n", acrossRuns(*perPass, "ms", 4),
             goalText("<= 0.5 ms", median(*perPass) <= kClaimPassGoalMs));
  return 0;
}

// One baseline serves all the sizes, and the interval is the same for each, so the rows of the
// closing table differ only in the number of tasks.
int runScale(const ScenarioOptions& options) {
  const double interval = intervalOr(options, 1.0);
  printHeader(options, fmt::format("scale: CPU per pass, threads and RSS by task count, tasks at "
                                   "{:.3f} s, empty pool",
                                   interval));
  const auto baseline = runBaseline(options);
  if (!baseline) return 1;
  // One line of the growth table: the medians over the runs of a single task count.
  struct Row {
    std::size_t tasks;
    double cpuPerPass;
    double threads;
    double rssMb;
  };
  std::vector<Row> rows;
  for (const std::size_t tasks : options.scaleSizes) {
    fmt::print(" {} tasks:\n", tasks);
    std::vector<RunOutcome> runs;
    const auto perPass =
        costRuns(options, RunPlan{.tasks = tasks, .interval = interval}, *baseline, &runs);
    // A failure at any size ends the scenario before the growth table; the figures of the sizes
    // already done have been printed by then.
    if (!perPass) return 1;
    std::vector<double> threads;
    std::vector<double> rss;
    for (const RunOutcome& run : runs) {
      threads.push_back(static_cast<double>(maxThreads(run)));
      rss.push_back(toMegabytes(peakRssKb(run)));
    }
    fmt::print("  CPU per pass: {}\n", acrossRuns(*perPass, "ms", 4));
    fmt::print("  threads max: {}\n", acrossRuns(threads, "", 0));
    fmt::print("  RSS peak: {}\n", acrossRuns(rss, "MB", 1));
    rows.push_back(Row{tasks, median(*perPass), median(threads), median(rss)});
  }
  // Growth no faster than linear: CPU per pass flat, and threads and memory above the idle dev
  // server growing by a steady amount per task.
  const double idleRss = toMegabytes(peakRssKb(*baseline));
  const auto idleThreads = static_cast<double>(maxThreads(*baseline));
  fmt::print(" growth (medians; per task = above the idle dev server, divided by the tasks):\n");
  fmt::print("  {:>6}  {:>14}  {:>8}  {:>16}  {:>8}  {:>14}\n", "tasks", "CPU/pass ms", "threads",
             "threads per task", "RSS MB", "RSS kB per task");
  for (const Row& row : rows) {
    const auto tasks = static_cast<double>(row.tasks);
    // The factor 1024 turns megabytes back into kB. With 10 MB idle and 15 MB at 100 tasks, the
    // last column is 5 * 1024 / 100 = 51.2 kB per task; 5 threads both idle and busy give 0.00
    // threads per task.
    fmt::print("  {:>6}  {:>14.4f}  {:>8.0f}  {:>16.2f}  {:>8.1f}  {:>14.1f}\n", row.tasks,
               row.cpuPerPass, row.threads, (row.threads - idleThreads) / tasks, row.rssMb,
               (row.rssMb - idleRss) * 1024.0 / tasks);
  }
  return 0;
}

}  // namespace quorvane::bench
