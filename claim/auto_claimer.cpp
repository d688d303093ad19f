#include "claim/auto_claimer.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>

namespace quorvane::claim {

std::chrono::nanoseconds tickerPeriod(double intervalSeconds) {
  const double nanos = intervalSeconds * 1e9;
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (!(nanos < 9223372036854775808.0)) {
    return std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max());
  }
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

std::shared_ptr<AutoClaimer> AutoClaimer::create(AutoClaimConfig config,
                                                 platform::PlatformClient client) {
  return std::make_shared<AutoClaimer>(Private{}, std::move(config), std::move(client));
}

AutoClaimer::AutoClaimer(Private, AutoClaimConfig config, platform::PlatformClient client)
    : config_(std::move(config)),
      client_(std::move(client)),
      maxConcurrent_(maxConcurrentFor(config_.ConcurrentClaims)) {}

Result<void> AutoClaimer::Start(std::stop_token parent) {
  std::unique_lock lock(mutex_);
  if (status_.IsActive) return fail("auto-claiming is already active");
  actualClaims_ = 0;
  attemptCount_ = 0;
  activeTasks_ = 0;
  reservedClaims_ = 0;
  status_ = ClaimStatus{};
  std::stop_source own;
  parentLink_.reset();
  parentLink_.emplace(parent, ForwardStop{own});
  cancel_ = own;
  status_.IsActive = true;
  std::stop_token signal = own.get_token();
  lock.unlock();
  launch([signal](AutoClaimer& self) { self.autoClaimLoop(signal); });
  return {};
}

void AutoClaimer::stopLocked() {
  if (status_.IsActive && cancel_) {
    cancel_->request_stop();
    status_.IsActive = false;
    cancel_.reset();
  }
}

void AutoClaimer::Stop() {
  std::unique_lock lock(mutex_);
  stopLocked();
}

ClaimStatus AutoClaimer::GetStatus() const {
  std::shared_lock lock(mutex_);
  ClaimStatus copy = status_;
  copy.ActiveTasks = activeTasks_;
  copy.AttemptCount = attemptCount_;
  return copy;
}

void AutoClaimer::setError(std::string text) {
  std::unique_lock lock(mutex_);
  status_.LastError = std::move(text);
}

void AutoClaimer::launch(std::function<void(AutoClaimer&)> work) {
  {
    std::lock_guard guard(tasksMutex_);
    ++runningTasks_;
  }
  try {
    std::thread([self = shared_from_this(), work = std::move(work)] {
      work(*self);
      std::lock_guard guard(self->tasksMutex_);
      --self->runningTasks_;
      self->tasksDone_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // Out of threads: this task is skipped, as a pass past the ceiling would be.
    std::lock_guard guard(tasksMutex_);
    --runningTasks_;
    tasksDone_.notify_all();
  }
}

bool AutoClaimer::waitForTasks(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(tasksMutex_);
  return tasksDone_.wait_for(lock, timeout, [this] { return runningTasks_ == 0; });
}

void AutoClaimer::autoClaimLoop(std::stop_token signal) {
  launch([signal](AutoClaimer& self) { self.performAutoClaiming(signal); });

  using Clock = std::chrono::steady_clock;
  const std::chrono::nanoseconds period = tickerPeriod(config_.Interval);
  const Clock::time_point origin = Clock::now();
  // Ticks fall on whole multiples of the period after `origin`, whatever the
  // passes do; a tick missed while the loop was held up is merged into the next.
  std::int64_t tick = 1;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  while (!signal.stop_requested()) {
    const auto headroom = Clock::time_point::max() - origin;
    if (period.count() > 0 && tick > headroom / period) {
      wake.wait(lock, signal, [] { return false; });  // no further tick fits the clock
      break;
    }
    const Clock::time_point due = origin + tick * period;
    wake.wait_until(lock, signal, due, [] { return false; });
    if (signal.stop_requested()) break;
    // A pass past the ceiling would only leave at once, so with every slot held (a hung
    // platform) the tick starts no thread at all: at short intervals those threads alone
    // would cost a third of a core per ten claimers. The pass still checks for itself.
    bool full = false;
    {
      std::shared_lock lock(mutex_);
      full = activeTasks_ >= maxConcurrent_;
    }
    if (!full) launch([signal](AutoClaimer& self) { self.performAutoClaiming(signal); });
    const auto elapsed = Clock::now() - origin;
    tick = std::max(tick + 1, static_cast<std::int64_t>(elapsed / period) + 1);
  }
}

Result<std::shared_ptr<AutoClaimer>> StartAutoClaiming(std::stop_token parent,
                                                       AutoClaimConfig config,
                                                       const EngineOptions& options) {
  if (auto required = checkRequired(config); !required) return std::unexpected(required.error());
  const std::string echo = intervalEcho(config.Interval);
  if (options.echo) {
    options.echo(echo);
  } else {
    std::fwrite(echo.data(), 1, echo.size(), stdout);
    std::fflush(stdout);
  }
  auto claimer = AutoClaimer::create(withDefaults(std::move(config)), options.client);
  if (auto started = claimer->Start(std::move(parent)); !started) {
    return std::unexpected(started.error());
  }
  return claimer;
}

}  // namespace quorvane::claim
