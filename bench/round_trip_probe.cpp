/*
 * One thread repeats an exchange, its timing and a random pause over a single connection until
 * finish() sets done_ or an exchange fails. mutex_ guards done_, wallNs_ and failure_; the
 * connection is used without it, so finish() closes it only after the join.
 */
#include "bench/round_trip_probe.h"

#include <fmt/format.h>

#include <random>

namespace quorvane::bench {

std::expected<std::unique_ptr<RoundTripProbe>, std::string> RoundTripProbe::start(
    std::uint16_t port, std::chrono::milliseconds every) {
  // Opened before the thread exists, so a refused connection goes straight back to the caller.
  auto connection = LoopbackConnection::open(port);
  if (!connection) return std::unexpected(connection.error());
  return std::unique_ptr<RoundTripProbe>(new RoundTripProbe(std::move(*connection), port, every));
}

// thread_ is the last member declared, so everything run() uses is initialised before the thread
// starts.
RoundTripProbe::RoundTripProbe(LoopbackConnection connection, std::uint16_t port,
                               std::chrono::milliseconds every)
    : connection_(std::move(connection)),
      request_(fmt::format("GET /edushop/user/common/info HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n",
                           port)),
      every_(every),
      thread_(&RoundTripProbe::run, this) {}

RoundTripProbe::~RoundTripProbe() {
  (void)finish();
}

void RoundTripProbe::run() {
  std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> spread(0.5, 1.5);
  std::unique_lock lock(mutex_);
  while (!done_) {
    // Released during the exchange so that finish() can set done_ without waiting for a reply.
    lock.unlock();
    const auto sent = std::chrono::steady_clock::now();
    auto reply = connection_.exchange(request_);
    const auto wall = std::chrono::steady_clock::now() - sent;
    lock.lock();
    if (!reply) {
      failure_ = reply.error();
      return;
    }
    wallNs_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count());
    // An every_ of 100 ms gives pauses from 50 to 150 ms.
    const auto pause =
        std::chrono::duration_cast<std::chrono::microseconds>(every_ * spread(random));
    // The predicate catches a done_ set before the wait began, when the notification would
    // otherwise be missed.
    wake_.wait_for(lock, pause, [this] { return done_; });
  }
}

std::expected<std::vector<std::int64_t>, std::string> RoundTripProbe::finish() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  connection_.close();
  if (failure_) return std::unexpected(*failure_);
  return wallNs_;
}

}  // namespace quorvane::bench
