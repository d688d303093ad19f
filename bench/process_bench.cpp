// process_bench: what a user runs, measured from outside. The fake platform and the dev server
// run as child processes; tasks are started through the dev server's bridge as the page starts
// them; the dev server's CPU, threads and memory and the fake's timestamps give the figures.
// Prints figures; not a test.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/process_scenarios.h"

namespace {

constexpr std::string_view kUsage =
    "usage: process_bench SCENARIO [--runs N] [--seconds S] [--tasks N] [--interval SECONDS]\n"
    "                     [--sizes N,N,...] [--sample-ms N] [--devserver PATH]\n"
    "                     [--fake-platform PATH] [--transport https2|https1|http]\n"
    "scenarios:\n"
    "  pass-cost   CPU per pass, 50 tasks at 0.1 s, empty pool\n"
    "  claim-cost  CPU per pass, 1 task at 0.1 s, 5 fresh matching items on every list reply\n"
    "  reaction    list reply to first claim (1 task at 0.05 s), beside the loopback round trip\n"
    "  threads     max threads, 50 tasks at 0.1 s; 10 tasks at 0.001 s whose requests all hang\n"
    "  memory      peak RSS, 50 tasks at 0.1 s\n"
    "  ticks       list request arrivals against multiples of 0.01 s, 1 task\n"
    "  scale       CPU per pass, threads and RSS at 100, 300 and 1000 tasks at 1 s\n"
    "  all         each of the above in turn\n"
    "--tasks and --interval replace a scenario's own (not the hung part of threads); --runs 3,\n"
    "--seconds 15 (per run), --sample-ms 10 and --transport https2 (the fake serves https and\n"
    "offers HTTP/2; https1: HTTP/1.1 only over TLS; http: plain) by default.\n";

// The whole text must be one number above zero: "3x", "0" and an empty text all fail. T picks the
// number format, so a double takes "0.05" where an int stops at the point and is refused.
template <class T>
bool parsePositive(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out > 0;
}

// Replaces the sizes already in the list instead of adding to them. "100,300" gives 100 with the
// comma at 3, drops four characters, then finds no comma and takes the rest as 300. An empty entry
// between two commas fails, as does an empty list.
bool parseSizes(std::string_view text, std::vector<std::size_t>& sizes) {
  sizes.clear();
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::size_t size = 0;
    if (!parsePositive(text.substr(0, comma), size)) return false;
    sizes.push_back(size);
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  return !sizes.empty();
}

bool parseFlag(std::string_view name, std::string_view value,
               quorvane::bench::ScenarioOptions& options) {
  if (name == "--runs") return parsePositive(value, options.runs);
  if (name == "--seconds") {
    double seconds = 0;
    if (!parsePositive(value, seconds)) return false;
    options.duration = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
    return true;
  }
  if (name == "--tasks") return parsePositive(value, options.tasks.emplace());
  if (name == "--interval") return parsePositive(value, options.interval.emplace());
  if (name == "--sizes") return parseSizes(value, options.scaleSizes);
  if (name == "--sample-ms") {
    std::int64_t ms = 0;
    if (!parsePositive(value, ms)) return false;
    options.sampleEvery = std::chrono::milliseconds(ms);
    return true;
  }
  if (name == "--transport") {
    using quorvane::bench::PlatformTransport;
    if (value == "https2")
      options.transport = PlatformTransport::Https2;
    else if (value == "https1")
      options.transport = PlatformTransport::Https11;
    else if (value == "http")
      options.transport = PlatformTransport::Http;
    else
      return false;
    return true;
  }
  if (name == "--devserver") return !(options.programs.devServer = value).empty();
  if (name == "--fake-platform") return !(options.programs.fakePlatform = value).empty();
  return false;
}

int usage() {
  // fputs needs a terminating zero, which a string_view does not promise; kUsage has one because
  // it views a whole literal.
  std::fputs(kUsage.data(), stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane::bench;
  if (argc < 2) return usage();
  ScenarioOptions options;
  // Set before the flags are read, so that --devserver and --fake-platform can override the
  // built-in paths.
  options.programs = Programs{QUORVANE_DEVSERVER_PROGRAM, QUORVANE_FAKE_PLATFORM_PROGRAM};
  // Flags come in pairs after the scenario name. In "ticks --runs 5 --seconds" the last name has
  // no value, so nothing runs and the usage text is shown.
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc || !parseFlag(argv[i], argv[i + 1], options)) return usage();
  }
  using Scenario = int (*)(const ScenarioOptions&);
  const std::vector<std::pair<std::string_view, Scenario>> scenarios = {
      {"pass-cost", runPassCost}, {"claim-cost", runClaimCost}, {"reaction", runReaction},
      {"threads", runThreads},    {"memory", runMemory},        {"ticks", runTicks},
      {"scale", runScale}};
  const std::string_view command = argv[1];
  if (command == "all") {
    // A scenario that returns nonzero does not stop the ones after it; the largest result becomes
    // the exit status, so 0, 1, 0 gives 1.
    int worst = 0;
    for (const auto& [name, run] : scenarios) {
      worst = std::max(worst, run(options));
      fmt::print("\n");
    }
    return worst;
  }
  for (const auto& [name, run] : scenarios) {
    if (name == command) return run(options);
  }
  // An unknown scenario name ends up here, after its flags have parsed.
  return usage();
}
