// One claim pass: fetch a page, filter it, claim the kept items concurrently
// and record the outcome in the claimer's status.
#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <system_error>
#include <thread>

#include "claim/auto_claimer.h"
#include "claim/claim_texts.h"
#include "claim/filters.h"

namespace quorvane::claim {

namespace {

std::int64_t randomPage(std::int64_t maxPages) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::int64_t>(1, maxPages)(generator);
}

std::int64_t clampToInt64(double value) {
  // Saturates instead of overflowing for absurd counts from the platform.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);  // truncates toward zero
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

std::int64_t successCount(const platform::ClaimResponse& reply) {
  if (reply.Errno != 0 || !reply.Data.is_object()) return 0;
  auto success = reply.Data.find("success");
  if (success == reply.Data.end() || !success->is_number()) return 0;
  return clampToInt64(std::trunc(success->get<double>()));
}

// The result cells that the claim workers of one pass share.
struct AutoClaimer::PassResult {
  std::mutex lock;
  std::optional<Error> lastError;
  std::shared_ptr<const platform::ClaimResponse> lastReply;
  std::int64_t successTotal = 0;
};

void AutoClaimer::claimAll(const std::vector<std::string>& ids, PassResult& result) const {
  // The id list is filled before any worker starts and never changes, so a
  // shared cursor over it is the first-in first-out queue the workers drain.
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < ids.size(); i = next++) {
      auto reply = client_.ClaimAuditTask(std::span(&ids[i], 1), config_.TaskType,
                                          config_.ServerBaseURL, config_.Cookie);
      std::lock_guard guard(result.lock);
      if (!reply) {
        result.lastError = std::move(reply.error());
      } else {
        result.successTotal = saturatingAdd(result.successTotal, successCount(*reply));
        result.lastReply = std::make_shared<const platform::ClaimResponse>(std::move(*reply));
      }
    }
  };
  const auto workerCount = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(ids.size()), config_.ConcurrentClaims));
  std::vector<std::thread> workers;
  workers.reserve(workerCount);
  for (std::size_t w = 0; w < workerCount; ++w) {
    try {
      workers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // out of threads: the workers already running drain the queue
    }
  }
  // With no worker at all the pass drains the queue itself rather than lose its ids.
  if (workers.empty()) worker();
  for (auto& thread : workers) thread.join();
}

void AutoClaimer::performAutoClaiming(std::stop_token signal) {
  if (signal.stop_requested()) return;

  std::int64_t snapshot = 0;
  {
    std::unique_lock lock(mutex_);
    if (activeTasks_ >= maxConcurrent_) return;
    ++activeTasks_;
    ++attemptCount_;
    snapshot = actualClaims_;
  }
  // Whatever way the pass ends, leaving is its very last act.
  struct Leave {
    AutoClaimer& claimer;
    ~Leave() {
      std::unique_lock lock(claimer.mutex_);
      --claimer.activeTasks_;
    }
  } leave{*this};

  if (snapshot >= config_.ClaimLimit) {
    Stop();
    return;
  }

  const std::int64_t page = config_.MaxPages > 1 ? randomPage(config_.MaxPages) : 1;
  const nlohmann::json params = {{"pn", page},
                                 {"rn", 20},
                                 {"clueID", ""},
                                 {"clueType", config_.ClueTypeID},
                                 {"step", config_.StepID},
                                 {"subject", config_.SubjectID},
                                 {"taskType", config_.TaskType}};
  auto list = client_.GetAuditTaskList(params, config_.ServerBaseURL, config_.Cookie);
  if (!list) {
    setError(fmt::format(texts::kListRequestFailed, list.error().message));
    return;
  }
  if (list->Errno != 0 || !list->Data.List) {
    setError(fmt::format(texts::kListRefused, list->Errmsg));
    return;
  }

  const bool production = config_.TaskType == platform::kProduceTask;
  std::vector<const platform::TaskItem*> kept;
  for (const auto& item : *list->Data.List) {
    if (!filterByKeywords(item.Brief, config_.IncludeKeywords, config_.ExcludeKeywords)) continue;
    if (production &&
        !filterByDispatchTime(item.DispatchTime, config_.StartTime, config_.EndTime)) {
      continue;
    }
    kept.push_back(&item);
  }
  if (kept.empty()) {
    setError(std::string(texts::kNothingToClaim));
    return;
  }

  // Reserve the ids against the limit, counting what passes still under way
  // have reserved, so that overlapping passes never claim past ClaimLimit.
  std::int64_t reserved = 0;
  {
    std::unique_lock lock(mutex_);
    const std::int64_t quota = config_.ClaimLimit - actualClaims_ - reservedClaims_;
    if (quota <= 0) return;  // other passes hold the rest of the limit
    reserved = std::min<std::int64_t>(quota, static_cast<std::int64_t>(kept.size()));
    reservedClaims_ += reserved;
  }

  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(reserved));
  for (std::int64_t i = 0; i < reserved; ++i) {
    const platform::TaskItem& item = *kept[static_cast<std::size_t>(i)];
    ids.push_back(std::to_string(production ? item.ClueID : item.TaskID));
  }

  PassResult result;
  claimAll(ids, result);

  std::unique_lock lock(mutex_);
  reservedClaims_ -= reserved;
  if (result.lastError && result.successTotal == 0) {
    status_.LastError = fmt::format(texts::kClaimsFailed, result.lastError->message);
    return;
  }
  if (!result.lastReply) {
    status_.LastError = std::string(texts::kNoClaimReply);
    return;
  }
  status_.LastResponse = std::move(result.lastReply);
  actualClaims_ = saturatingAdd(actualClaims_, result.successTotal);
  status_.SuccessfulClaims = actualClaims_;
  status_.LastError.clear();
  if (actualClaims_ >= config_.ClaimLimit) stopLocked();
}

}  // namespace quorvane::claim
