// One claim pass as a small state machine on the loop: list request, decode,
// filter, reserve, claims in flight, book.
#include "claim/claim_pass.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <random>

#include "claim/claim_texts.h"
#include "claim/filters.h"
#include "claim/saturating_add.h"

namespace quorvane::claim {

namespace {

// Both ends are included, so maxPages must be at least 1. Each thread has its own generator, which
// avoids a lock.
std::int64_t randomPage(std::int64_t maxPages) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::int64_t>(1, maxPages)(generator);
}

std::int64_t clampToInt64(double value) {
  // Saturates instead of overflowing for absurd counts from the platform.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The bound itself is excluded, because 2^63 is one more than the largest int64 and casting it
  // would be undefined. -2^63 does fit, hence the strict comparison below.
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);  // truncates toward zero
}

class ClaimPass : public std::enable_shared_from_this<ClaimPass> {
 public:
  ClaimPass(const PassContext& context, std::move_only_function<void()> ended)
      : context_(context), ended_(std::move(ended)) {}

  // Leaving is a pass's very last act, whichever way it ends: after its last
  // reply, or when the loop drops its requests unanswered.
  ~ClaimPass() {
    // A pass refused entry was never counted and must not leave. After booking, the ledger has
    // already taken the reservation back, and giving it back twice would let later passes go over
    // the limit.
    if (entered_) context_.ledger->leave(booked_ ? 0 : reserved_);
    // Runs after leave(), so the callback finds this pass's slot already free.
    if (ended_) ended_();
  }

  void begin();

 private:
  void listed(platform::HttpResult<platform::TaskListResponse> list);
  void claimNext();
  void claimed(std::size_t index, platform::HttpResult<platform::ClaimResponse> reply);
  void record(std::size_t index, const platform::HttpResult<platform::ClaimResponse>& reply) const;
  const AutoClaimConfig& config() const { return *context_.config; }

  PassContext context_;
  std::move_only_function<void()> ended_;
  bool entered_ = false;
  bool booked_ = false;
  // Claim requests are given a span into this vector, so it is filled before the first claim and
  // not changed afterwards.
  std::vector<std::string> ids_;
  // Kept only when claims are recorded: what the list said of each item claimed.
  std::vector<platform::TaskItem> items_;
  std::vector<std::chrono::system_clock::time_point> sentAt_;
  std::chrono::steady_clock::time_point listSent_;
  std::chrono::steady_clock::time_point listArrived_;
  // Ids sent so far, while answered_ counts replies; the difference is the number of claims in
  // flight.
  std::size_t nextId_ = 0;
  std::size_t answered_ = 0;
  std::int64_t reserved_ = 0;
  PassOutcome outcome_;
};

void ClaimPass::begin() {
  auto claimedSoFar = context_.ledger->enter();
  if (!claimedSoFar) return;
  entered_ = true;
  if (*claimedSoFar >= config().ClaimLimit) {
    context_.ledger->stop();
    return;
  }
  platform::ListQuery query;
  query.taskType = config().TaskType;
  query.page = config().MaxPages > 1 ? randomPage(config().MaxPages) : 1;
  query.pageSize = 20;
  query.clueType = config().ClueTypeID;
  query.step = config().StepID;
  query.subject = config().SubjectID;
  listSent_ = std::chrono::steady_clock::now();
  context_.client.GetAuditTaskList(
      query, config().Cookie,
      [self = shared_from_this()](platform::HttpResult<platform::TaskListResponse> list) mutable {
        self->listed(std::move(list));
      });
}

void ClaimPass::listed(platform::HttpResult<platform::TaskListResponse> list) {
  listArrived_ = std::chrono::steady_clock::now();
  ClaimLedger& ledger = *context_.ledger;
  if (!list) {
    context_.health->requestFailed(list.error(), std::chrono::system_clock::now(), listArrived_);
    ledger.setError(fmt::format(texts::kListRequestFailed, list.error().message));
    return;
  }
  if (list->Errno != 0 || !list->Data.List) {
    ledger.setError(fmt::format(texts::kListRefused, list->Errmsg));
    return;
  }
  context_.health->listAnswered(listSent_, listArrived_);

  const bool production = config().TaskType == platform::kProduceTask;
  std::vector<const platform::TaskItem*> kept;
  for (const auto& item : *list->Data.List) {
    if (!filterByKeywords(item.Brief, config().IncludeKeywords, config().ExcludeKeywords)) {
      continue;
    }
    if (production &&
        !filterByDispatchTime(item.DispatchTime, config().StartTime, config().EndTime)) {
      continue;
    }
    kept.push_back(&item);
  }
  if (kept.empty()) {
    ledger.setError(std::string(texts::kNothingToClaim));
    return;
  }

  reserved_ = ledger.reserve(static_cast<std::int64_t>(kept.size()));
  if (reserved_ == 0) return;  // other passes hold the rest of the limit
  ids_.reserve(static_cast<std::size_t>(reserved_));
  for (std::int64_t i = 0; i < reserved_; ++i) {
    const platform::TaskItem& item = *kept[static_cast<std::size_t>(i)];
    ids_.push_back(std::to_string(production ? item.ClueID : item.TaskID));
    if (context_.recorder) items_.push_back(item);
  }
  if (context_.recorder) sentAt_.resize(ids_.size());
  const auto inFlight = static_cast<std::size_t>(
      std::min<std::int64_t>(reserved_, std::max<std::int64_t>(1, config().ConcurrentClaims)));
  for (std::size_t i = 0; i < inFlight; ++i) claimNext();
}

void ClaimPass::claimNext() {
  const std::size_t index = nextId_++;
  if (context_.recorder) sentAt_[index] = std::chrono::system_clock::now();
  context_.client.ClaimAuditTask(std::span(&ids_[index], 1), config().TaskType, config().Cookie,
                                 [self = shared_from_this(), index](
                                     platform::HttpResult<platform::ClaimResponse> reply) mutable {
                                   self->claimed(index, std::move(reply));
                                 });
}

void ClaimPass::record(std::size_t index,
                       const platform::HttpResult<platform::ClaimResponse>& reply) const {
  const platform::TaskItem& item = items_[index];
  ClaimRecord entry{
      .sentAt = sentAt_[index],
      .taskType = config().TaskType,
      .itemId = ids_[index],
      .itemName = item.Brief,
      .stage = item.StepName,
      .subject = item.SubjectName,
      .publishTime = item.DispatchTime,
      .outcome = ClaimOutcome::Claimed,
      .successCount = 0,
      .message = {},
      .sinceListReply = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - listArrived_),
  };
  if (!reply) {
    entry.outcome = ClaimOutcome::Failed;
    entry.message = reply.error().message;
  } else if (reply->Errno != 0) {
    entry.outcome = ClaimOutcome::Refused;
    entry.message = reply->Errmsg;
  } else {
    entry.outcome = ClaimOutcome::Claimed;
    entry.successCount = std::max<std::int64_t>(0, successCount(*reply));
  }
  context_.recorder(std::move(entry));
}

void ClaimPass::claimed(std::size_t index, platform::HttpResult<platform::ClaimResponse> reply) {
  if (context_.recorder) record(index, reply);
  if (!reply) {
    context_.health->requestFailed(reply.error(), std::chrono::system_clock::now(),
                                   std::chrono::steady_clock::now());
  } else if (reply->Errno != 0) {
    context_.health->claimRefused(reply->Errmsg);
  }
  if (!reply) {
    outcome_.lastError = std::move(reply.error());
  } else {
    // A negative count grants nothing; it must never lower the total and so
    // let later passes claim past the limit.
    const std::int64_t granted = std::max<std::int64_t>(0, successCount(*reply));
    outcome_.successTotal = saturatingAdd(outcome_.successTotal, granted);
    outcome_.lastReply = std::make_shared<const platform::ClaimResponse>(std::move(*reply));
  }
  ++answered_;
  if (nextId_ < ids_.size()) {
    claimNext();
  } else if (answered_ == ids_.size()) {
    context_.ledger->book(reserved_, outcome_);
    booked_ = true;
  }
}

}  // namespace

// A missing, non-numeric or refused count reads as 0 and a fraction is cut, so 2.9 gives 2. A
// negative number comes through as it is, so callers must raise it to 0.
std::int64_t successCount(const platform::ClaimResponse& reply) {
  if (reply.Errno != 0 || !reply.Data.is_object()) return 0;
  auto success = reply.Data.find("success");
  if (success == reply.Data.end() || !success->is_number()) return 0;
  return clampToInt64(std::trunc(success->get<double>()));
}

void startClaimPass(const PassContext& context, std::move_only_function<void()> ended) {
  auto pass = std::make_shared<ClaimPass>(context, std::move(ended));
  platform::IoLoop& loop = context.client.http().loop();
  if (loop.onLoopThread()) {
    pass->begin();
  } else {
    // The posted task owns the pass. If it is destroyed without running, the pass goes with it and
    // `ended` is still called.
    loop.post([pass = std::move(pass)] { pass->begin(); });
  }
}

}  // namespace quorvane::claim
