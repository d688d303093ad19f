#include "bench/process_run.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "bench/bridge_tasks.h"
#include "bench/connection_figures.h"
#include "bench/loopback_http.h"
#include "bench/round_trip_probe.h"
#include "tests/support/child_process.h"

namespace quorvane::bench {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopGrace = std::chrono::seconds(10);
constexpr std::string_view kFakeUrlField = "fake-platform url=";

// Marked for the secret scan (tests/secrets/test_cookies.txt) like every made-up login; sent to
// the dev server only, never printed.
const std::string kCookie = "BDUSS=SECRET-COOKIE-process-bench";

using test_support::ChildProcess;

struct StartedChild {
  std::unique_ptr<ChildProcess> child;
  std::string firstLine;  // without its newline
};

// Runs `argv` with its stderr going to `stderrPath` and waits for its first stdout line. Later
// output is read and dropped, so that the child never stalls on a full pipe.
std::expected<StartedChild, std::string> startChild(const std::vector<std::string>& argv,
                                                    const std::string& stderrPath) {
  auto child =
      std::make_unique<ChildProcess>(argv, test_support::ChildOptions{.stderrPath = stderrPath});
  if (!child->started()) return std::unexpected(argv[0] + ": not started");
  auto line = child->readLineWithin(kStartLimit);
  if (!line) return std::unexpected(argv[0] + ": " + line.error());
  line->pop_back();
  child->discardOutput();
  return StartedChild{std::move(child), std::move(*line)};
}

// A folder of its own per run for the children's stderr and the fake's timing file.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-process-bench-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, hence the writable string. On failure path_ stays
    // empty, which is what ok() tests.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    // With the error_code overload a file that cannot be removed does not throw out of the
    // destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // Two copies would both remove the same folder.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<std::string> fakeArguments(const std::string& program, const RunPlan& plan,
                                       const std::string& timingPath, const std::string& caPath) {
  std::vector<std::string> argv{program, "--timing", timingPath};
  if (plan.transport != PlatformTransport::Http) {
    argv.insert(argv.end(), {"--tls", "--ca-out", caPath});
  }
  if (plan.transport == PlatformTransport::Https2) argv.push_back("--http2");
  if (plan.freshItems > 0) {
    argv.insert(argv.end(), {"--fresh-items", std::to_string(plan.freshItems)});
  }
  if (plan.hang) argv.push_back("--hang");
  return argv;
}

// Cuts out what stands between the field and the next space: "fake-platform url=U x=1" gives "U".
// With no space find gives npos, and substr takes the rest of the line.
std::expected<std::string, std::string> fakeUrl(const std::string& line) {
  if (!line.starts_with(kFakeUrlField))
    return std::unexpected("the fake's first line is unexpected");
  const std::string url = line.substr(kFakeUrlField.size());
  return url.substr(0, url.find(' '));
}

}  // namespace

std::string_view transportName(PlatformTransport transport) {
  switch (transport) {
    case PlatformTransport::Https2:
      return "https, HTTP/2 offered";
    case PlatformTransport::Https11:
      return "https, HTTP/1.1 only";
    case PlatformTransport::Http:
      return "http";
  }
  return "?";
}

std::string loadAverage() {
  // If the file cannot be read the three strings stay empty and the result is just the two spaces.
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::expected<RunOutcome, std::string> runOnce(const Programs& programs, const RunPlan& plan) {
  ScratchDir scratch;
  if (!scratch.ok()) return std::unexpected("no scratch folder");
  RunOutcome outcome;
  outcome.loadBefore = loadAverage();

  const std::string timingPath = scratch.file("fake-timing.txt");
  const std::string caPath = scratch.file("fake-ca.pem");
  auto fake = startChild(fakeArguments(programs.fakePlatform, plan, timingPath, caPath),
                         scratch.file("fake.err"));
  if (!fake) return std::unexpected(fake.error());
  auto url = fakeUrl(fake->firstLine);
  if (!url) return std::unexpected(url.error());
  auto fakePort = loopbackPort(*url);
  if (!fakePort) return std::unexpected(fakePort.error());

  std::vector<std::string> devArgv{programs.devServer, "--platform-url", *url, "--listen",
                                   "127.0.0.1:0"};
  if (plan.transport != PlatformTransport::Http) {
    devArgv.insert(devArgv.end(), {"--extra-ca", caPath});
  }
  auto devServer = startChild(devArgv, scratch.file("devserver.err"));
  if (!devServer) return std::unexpected(devServer.error());
  auto address = readDevServerLine(devServer->firstLine);
  if (!address) return std::unexpected(address.error());

  std::optional<StatusSampler> sampler;
  sampler.emplace(static_cast<pid_t>(devServer->child->pid()), plan.sampleEvery);
  if (plan.tasks > 0) {
    const auto before = std::chrono::steady_clock::now();
    auto started = startTasksThroughBridge(
        *address, TaskSettings{.count = plan.tasks, .interval = plan.interval}, kCookie);
    if (!started) return std::unexpected(started.error());
    const auto after = std::chrono::steady_clock::now();
    outcome.startTasks = std::chrono::duration_cast<std::chrono::milliseconds>(after - before);
    outcome.tasksStartingNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
  }
  std::unique_ptr<RoundTripProbe> probe;
  if (plan.roundTripEvery.count() > 0) {
    auto started = RoundTripProbe::start(*fakePort, plan.roundTripEvery);
    if (!started) return std::unexpected(started.error());
    probe = std::move(*started);
  }

  std::this_thread::sleep_for(plan.duration);

  if (probe) {
    auto walls = probe->finish();
    if (!walls) return std::unexpected("round trip probe: " + walls.error());
    outcome.probeWallNs = std::move(*walls);
  }
  outcome.samples = sampler->finish();
  // VmHWM is the peak of the whole life, so a reading right before the end catches any peak
  // the samples fell between.
  if (const StatusSample last = readStatus(static_cast<pid_t>(devServer->child->pid()));
      last.threads > 0) {
    outcome.samples.push_back(last);
  }
  outcome.openConnections = openConnectionsTo(*fakePort);
  auto devEnd = devServer->child->stop(kStopGrace);
  if (!devEnd) return std::unexpected("dev server: " + devEnd.error());
  outcome.cpu = devEnd->cpu;
  outcome.killed = devEnd->killed;

  auto fakeEnd = fake->child->stop(kStopGrace);
  if (!fakeEnd) return std::unexpected("fake platform: " + fakeEnd.error());
  auto requests = readFakeTiming(timingPath);
  if (!requests) return std::unexpected(requests.error());
  outcome.requests = std::move(*requests);
  outcome.loadAfter = loadAverage();
  return outcome;
}

}  // namespace quorvane::bench
