// One run of the whole program as a user runs it: the fake platform and the dev server as two
// child processes, tasks started through the bridge, and what the dev server cost meanwhile.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "bench/fake_timing.h"
#include "bench/status_sampler.h"

namespace quorvane::bench {

struct Programs {
  std::string devServer;
  std::string fakePlatform;
};

// How the platform is reached: what every worker's platform is (https, HTTP/2 offered), one
// that offers only HTTP/1.1 over TLS, and plain http.
enum class PlatformTransport { Https2, Https11, Http };
std::string_view transportName(PlatformTransport transport);

struct RunPlan {
  PlatformTransport transport = PlatformTransport::Https2;
  std::size_t tasks = 0;  // 0: the dev server alone, for the baseline
  double interval = 0.1;  // seconds
  std::size_t freshItems = 0;
  bool hang = false;
  std::chrono::milliseconds duration{15000};  // from the tasks started to SIGTERM
  std::chrono::milliseconds sampleEvery{10};
  std::chrono::milliseconds roundTripEvery{0};  // 0: no round trip probe
};

struct RunOutcome {
  std::chrono::microseconds cpu{0};  // the dev server's, whole life, from wait4
  std::chrono::milliseconds startTasks{0};
  std::int64_t tasksStartingNs = 0;  // steady clock, just before the first task was started
  std::size_t openConnections = 0;   // to the fake, just before the dev server was stopped
  bool killed = false;               // the dev server did not end on SIGTERM in time
  std::vector<StatusSample> samples;
  std::vector<TimedRequest> requests;     // the fake's records, arrival order
  std::vector<std::int64_t> probeWallNs;  // the round trip probe's, in order
  std::string loadBefore;
  std::string loadAfter;
};

std::expected<RunOutcome, std::string> runOnce(const Programs& programs, const RunPlan& plan);

// The three load averages, "1.23 0.98 0.50".
std::string loadAverage();

}  // namespace quorvane::bench
