#include "claim/claim_health.h"

#include "claim/backoff.h"

namespace quorvane::claim {

void ClaimHealth::restart(Steady::time_point now) {
  std::lock_guard guard(mutex_);
  state_ = HealthSnapshot{};
  state_.startedAt = now;
  refusalsInRow_ = 0;
  backoffSince_.reset();
}

void ClaimHealth::listAnswered(Steady::time_point sentAt, Steady::time_point now) {
  std::lock_guard guard(mutex_);
  state_.lastListOk = now;
  // With a back-off begun at 10 s, a reply to a list sent at 9 s updates lastListOk but leaves the
  // wait standing.
  if (backoffSince_ && sentAt < *backoffSince_) return;
  state_.backoffUntil.reset();
  backoffSince_.reset();
  refusalsInRow_ = 0;
}

void ClaimHealth::claimRefused(std::string message) {
  std::lock_guard guard(mutex_);
  ++state_.refused;
  state_.lastRefusal = std::move(message);
}

void ClaimHealth::requestFailed(const platform::HttpFailure& error,
                                std::chrono::system_clock::time_point wallNow,
                                Steady::time_point now) {
  if (!backoffEnabled_ || !asksToSlowDown(error)) return;
  std::lock_guard guard(mutex_);
  ++refusalsInRow_;
  if (!backoffSince_) backoffSince_ = now;
  const auto until = now + backoffWait(error.retryAfter, refusalsInRow_, wallNow);
  // Overlapping passes may each be told to wait; the longest wait holds.
  if (!state_.backoffUntil || until > *state_.backoffUntil) state_.backoffUntil = until;
}

bool ClaimHealth::backingOff(Steady::time_point now) const {
  std::lock_guard guard(mutex_);
  return state_.backoffUntil && now < *state_.backoffUntil;
}

void ClaimHealth::resting(std::chrono::minutes from) {
  std::lock_guard guard(mutex_);
  state_.restingUntil = from;
}

void ClaimHealth::awake(Steady::time_point now) {
  std::lock_guard guard(mutex_);
  if (!state_.restingUntil) return;
  state_.restingUntil.reset();
  state_.startedAt = now;
  state_.lastListOk.reset();
}

void ClaimHealth::loginChecked(bool refused) {
  std::lock_guard guard(mutex_);
  state_.loginExpired = refused;
}

HealthSnapshot ClaimHealth::snapshot() const {
  std::lock_guard guard(mutex_);
  return state_;
}

}  // namespace quorvane::claim
