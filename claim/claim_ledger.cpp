#include "claim/claim_ledger.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "claim/claim_texts.h"
#include "claim/saturating_add.h"

namespace quorvane::claim {

// passes_ keeps its value, because a pass still under way will lower it when it leaves.
bool ClaimLedger::activate() {
  std::lock_guard guard(mutex_);
  if (status_.IsActive) return false;
  status_ = ClaimStatus{};
  status_.IsActive = true;
  stopRequested_ = false;
  claimed_ = 0;
  attempts_ = 0;
  reserved_ = 0;
  return true;
}

// The caller must hold mutex_. book() needs this form, since calling stop() there would lock the
// same mutex twice.
void ClaimLedger::stopLocked() {
  if (!status_.IsActive) return;
  status_.IsActive = false;
  stopRequested_ = true;
  idle_.notify_all();
}

void ClaimLedger::stop() {
  std::lock_guard guard(mutex_);
  stopLocked();
}

void ClaimLedger::halt() {
  std::lock_guard guard(mutex_);
  if (!status_.IsActive) return;
  stopRequested_ = true;
  idle_.notify_all();
}

bool ClaimLedger::stopRequested() const {
  std::lock_guard guard(mutex_);
  return stopRequested_;
}

ClaimStatus ClaimLedger::status() const {
  std::lock_guard guard(mutex_);
  ClaimStatus copy = status_;
  copy.ActiveTasks = passes_;
  copy.AttemptCount = attempts_;
  return copy;
}

std::optional<std::int64_t> ClaimLedger::enter() {
  std::lock_guard guard(mutex_);
  if (stopRequested_ || passes_ >= passCeiling_) return std::nullopt;
  ++passes_;
  ++attempts_;
  return claimed_;
}

void ClaimLedger::leave(std::int64_t unbooked) {
  std::lock_guard guard(mutex_);
  reserved_ -= unbooked;
  --passes_;
  if (passes_ == 0) idle_.notify_all();
}

bool ClaimLedger::full() const {
  std::lock_guard guard(mutex_);
  return passes_ >= passCeiling_;
}

void ClaimLedger::setError(std::string text) {
  std::lock_guard guard(mutex_);
  status_.LastError = std::move(text);
}

std::int64_t ClaimLedger::reserve(std::int64_t wanted) {
  std::lock_guard guard(mutex_);
  // claimed_ and reserved_ are never negative, so neither subtraction can overflow.
  const std::int64_t quota = claimLimit_ - claimed_ - reserved_;
  // Claims booked past the limit make the quota negative, which also yields 0.
  if (quota <= 0 || wanted <= 0) return 0;
  const std::int64_t taken = std::min(quota, wanted);
  reserved_ += taken;
  return taken;
}

void ClaimLedger::book(std::int64_t reserved, const PassOutcome& outcome) {
  std::lock_guard guard(mutex_);
  // The reservation goes back whatever the outcome. The granted claims are added under the same
  // lock, so no other pass can reserve the freed share in between.
  reserved_ -= reserved;
  // An error counts only if nothing was granted; with a success beside it, the claims are booked
  // and LastError is cleared.
  if (outcome.lastError && outcome.successTotal == 0) {
    status_.LastError = fmt::format(texts::kClaimsFailed, outcome.lastError->message);
    return;
  }
  if (!outcome.lastReply) {
    status_.LastError = std::string(texts::kNoClaimReply);
    return;
  }
  status_.LastResponse = outcome.lastReply;
  claimed_ = saturatingAdd(claimed_, std::max<std::int64_t>(0, outcome.successTotal));
  status_.SuccessfulClaims = claimed_;
  status_.LastError.clear();
  if (claimed_ >= claimLimit_) stopLocked();
}

}  // namespace quorvane::claim
