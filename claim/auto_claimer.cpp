#include "claim/auto_claimer.h"

#include <cstdio>
#include <limits>

namespace quorvane::claim {

std::chrono::nanoseconds tickerPeriod(double intervalSeconds) {
  const double nanos = intervalSeconds * 1e9;
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (!(nanos < 9223372036854775808.0)) {
    return std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max());
  }
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

std::optional<std::int64_t> nextTick(std::int64_t tick, std::chrono::nanoseconds elapsed,
                                     std::chrono::nanoseconds period,
                                     std::chrono::nanoseconds headroom) {
  if (period.count() <= 0) return std::nullopt;
  const std::int64_t next = std::max(tick + 1, elapsed / period + 1);
  if (next > headroom / period) return std::nullopt;
  return next;
}

std::shared_ptr<AutoClaimer> AutoClaimer::create(AutoClaimConfig config, platform::HttpClient http,
                                                 ClaimRecorder recorder,
                                                 std::chrono::milliseconds loginCheckEvery,
                                                 std::shared_ptr<LoginCheckGate> loginGate,
                                                 LocalClock localClock) {
  return std::make_shared<AutoClaimer>(Private{}, std::move(config), std::move(http),
                                       std::move(recorder), loginCheckEvery, std::move(loginGate),
                                       std::move(localClock));
}

AutoClaimer::AutoClaimer(Private, AutoClaimConfig config, platform::HttpClient http,
                         ClaimRecorder recorder, std::chrono::milliseconds loginCheckEvery,
                         std::shared_ptr<LoginCheckGate> loginGate, LocalClock localClock)
    : maxConcurrent_(maxConcurrentFor(config.ConcurrentClaims)),
      loginCheckEvery_(loginCheckEvery),
      loginGate_(std::move(loginGate)),
      period_(tickerPeriod(config.Interval)),
      // Normalised, so the texts read; hours that do not read are none.
      runHours_(readRunHours(config.RunFrom, config.RunUntil).value_or(std::nullopt)),
      localClock_(localClock ? std::move(localClock) : LocalClock(systemTimeOfDay)),
      context_{std::make_shared<ClaimLedger>(config.ClaimLimit, maxConcurrent_),
               std::make_shared<const AutoClaimConfig>(config),
               platform::PlatformClient(http, config.ServerBaseURL), std::move(recorder),
               std::make_shared<ClaimHealth>(config.ThrottleBackoff)},
      loop_(http.loop()) {}

AutoClaimer::~AutoClaimer() {
  // The parent link first: its callback must not run into a claimer half gone.
  {
    std::lock_guard guard(parentMutex_);
    parentLink_.reset();
  }
  context_.ledger->stop();
}

void AutoClaimer::ForwardStop::operator()() const {
  // Ends the passes, not the status: the worker still sees the claimer active.
  if (auto self = claimer.lock()) {
    self->context_.ledger->halt();
    self->cancelTick();
  }
}

Result<void> AutoClaimer::Start(std::stop_token parent) {
  if (!context_.ledger->activate()) return fail("auto-claiming is already active");
  context_.health->restart(Clock::now());
  const std::uint64_t generation = ++generation_;
  {
    // Linked before the first pass is posted, so that a parent already stopped
    // lets it start nothing. Outside the ledger's lock: the callback runs at
    // once when `parent` has already stopped, and it takes that lock.
    std::lock_guard guard(parentMutex_);
    parentLink_.reset();
    parentLink_.emplace(std::move(parent), ForwardStop{weak_from_this()});
  }
  loop_.post([weak = weak_from_this(), generation, origin = Clock::now()] {
    auto self = weak.lock();
    if (!self || self->generation_.load() != generation) return;
    self->resting_ = false;
    if (!self->restOutsideHours(generation, origin, 0)) {
      self->launchPass();
      self->scheduleTick(generation, origin, 1);
    }
    // At once first: a cookie gone stale before the start is the likeliest case.
    self->scheduleLoginCheck(generation, origin);
  });
  return {};
}

void AutoClaimer::Stop() {
  context_.ledger->stop();
  cancelTick();
}

void AutoClaimer::cancelTick() {
  loop_.post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    if (self->timer_) self->loop_.cancel(*self->timer_);
    if (self->loginTimer_) self->loop_.cancel(*self->loginTimer_);
    self->timer_.reset();
    self->loginTimer_.reset();
  });
}

void AutoClaimer::scheduleLoginCheck(std::uint64_t generation, Clock::time_point at) {
  if (loginCheckEvery_.count() <= 0) return;
  loginTimer_ = loop_.schedule(at, [weak = weak_from_this(), generation] {
    auto self = weak.lock();
    if (!self) return;
    self->loginTimer_.reset();
    if (self->generation_.load() != generation || self->context_.ledger->stopRequested()) return;
    self->checkLogin();
    self->scheduleLoginCheck(generation, Clock::now() + self->loginCheckEvery_);
  });
}

void AutoClaimer::checkLogin() {
  // Held back when another task of the account looked within the minute; its
  // answer was the same account's, and the next period asks again.
  if (loginGate_ && !loginGate_->admit(config().Cookie, Clock::now())) return;
  context_.client.GetUserInfo(config().Cookie,
                              [health = context_.health](Result<platform::UserInfoResponse> reply) {
                                // Only the platform's own refusal says the login has gone; a
                                // request that failed (the network, a timeout) says nothing about
                                // it.
                                if (reply) health->loginChecked(reply->Errno != 0);
                              });
}

void AutoClaimer::scheduleTick(std::uint64_t generation, Clock::time_point origin,
                               std::int64_t index) {
  const auto headroom = Clock::time_point::max() - origin;
  if (period_.count() <= 0 || index > headroom / period_) return;  // no such tick fits the clock
  timer_ = loop_.schedule(origin + index * period_,
                          [weak = weak_from_this(), generation, origin, index] {
                            if (auto self = weak.lock()) self->tick(generation, origin, index);
                          });
}

void AutoClaimer::tick(std::uint64_t generation, Clock::time_point origin, std::int64_t index) {
  timer_.reset();
  if (generation_.load() != generation || context_.ledger->stopRequested()) return;
  if (restOutsideHours(generation, origin, index)) return;
  if (context_.health->backingOff(Clock::now())) {
    // The platform asked for fewer requests: like the rest outside the run hours, a tick
    // starts no pass on purpose. The ticks keep their multiples, so the claimer is back in
    // step after.
    const auto skipTo =
        nextTick(index, Clock::now() - origin, period_, Clock::time_point::max() - origin);
    if (skipTo) scheduleTick(generation, origin, *skipTo);
    return;
  }
  if (context_.ledger->full()) {
    // Every pass slot is held (a hung platform): the ticks until one frees would start
    // nothing, so the loop is not woken for them. The pass that leaves first resumes the
    // ticks at the next whole multiple, which is the tick that would have started a pass.
    parked_ = Parked{generation, origin, index};
    return;
  }
  launchPass();
  const auto next =
      nextTick(index, Clock::now() - origin, period_, Clock::time_point::max() - origin);
  if (next) scheduleTick(generation, origin, *next);
}

bool AutoClaimer::restOutsideHours(std::uint64_t generation, Clock::time_point origin,
                                   std::int64_t index) {
  if (!runHours_) return false;
  const std::chrono::milliseconds wait = untilRunHours(*runHours_, localClock_());
  if (wait.count() <= 0) {
    if (resting_) context_.health->awake(Clock::now());
    resting_ = false;
    return false;
  }
  if (!resting_) context_.health->resting(runHours_->from);
  resting_ = true;
  // Like a back-off, the ticks keep their multiples; the ones before the hours begin are
  // not woken for. The local clock is looked at again within a minute whatever the wait:
  // it may be set or change for summer time, and the steady clock stands still while the
  // machine sleeps, so a timer set for hours ahead could fire long after the hours began.
  constexpr std::chrono::milliseconds kLookAgainWithin = std::chrono::minutes(1);
  const Clock::time_point wakeAt = Clock::now() + std::min(wait, kLookAgainWithin);
  const auto next = nextTick(index, wakeAt - origin - std::chrono::nanoseconds(1), period_,
                             Clock::time_point::max() - origin);
  if (next) scheduleTick(generation, origin, *next);
  return true;
}

void AutoClaimer::launchPass() {
  startClaimPass(context_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->passEnded();
  });
}

void AutoClaimer::passEnded() {
  if (!parked_) return;
  const Parked parked = *parked_;
  parked_.reset();
  if (generation_.load() != parked.generation || context_.ledger->stopRequested()) return;
  const auto next = nextTick(parked.index, Clock::now() - parked.origin, period_,
                             Clock::time_point::max() - parked.origin);
  if (next) scheduleTick(parked.generation, parked.origin, *next);
}

Result<std::shared_ptr<AutoClaimer>> StartAutoClaiming(std::stop_token parent,
                                                       AutoClaimConfig config,
                                                       const EngineOptions& options) {
  if (auto required = checkRequired(config); !required) return std::unexpected(required.error());
  if (auto hours = readRunHours(config.RunFrom, config.RunUntil); !hours) {
    return std::unexpected(hours.error());
  }
  const std::string echo = intervalEcho(config.Interval);
  if (options.echo) {
    options.echo(echo);
  } else {
    std::fwrite(echo.data(), 1, echo.size(), stdout);
    std::fflush(stdout);
  }
  auto claimer =
      AutoClaimer::create(withDefaults(std::move(config)), options.http, options.recorder,
                          options.loginCheckEvery, options.loginGate, options.localClock);
  if (auto started = claimer->Start(std::move(parent)); !started) {
    return std::unexpected(started.error());
  }
  return claimer;
}

}  // namespace quorvane::claim
