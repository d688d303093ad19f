// A keep-alive client that, while a run goes on, sends one small request to the fake now and
// then and times each exchange: the warm loopback round trip under the run's own load.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_http.h"

namespace quorvane::bench {

class RoundTripProbe {
 public:
  // The user-profile request, which no claim pass sends, so that the fake's records of it are
  // the probe's alone. About one per `every`, at jittered times so as not to keep in step with a
  // task's period.
  static std::expected<std::unique_ptr<RoundTripProbe>, std::string> start(
      std::uint16_t port, std::chrono::milliseconds every);
  ~RoundTripProbe();
  RoundTripProbe(const RoundTripProbe&) = delete;
  RoundTripProbe& operator=(const RoundTripProbe&) = delete;

  // Ends the probe: the client's wall time of each exchange in nanoseconds, in order, or the
  // failure that ended it.
  std::expected<std::vector<std::int64_t>, std::string> finish();

 private:
  RoundTripProbe(LoopbackConnection connection, std::uint16_t port,
                 std::chrono::milliseconds every);
  void run();

  LoopbackConnection connection_;
  const std::string request_;
  const std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::vector<std::int64_t> wallNs_;
  std::optional<std::string> failure_;
  std::thread thread_;
};

}  // namespace quorvane::bench
