#include "backend/history/history_replies.h"

#include <fmt/format.h>

#include "backend/history/history_time.h"

namespace quorvane::backend {

namespace {

using nlohmann::json;

// finishFilter accepts these same words, so an outcome taken from a row can be sent back as a
// filter. Change the two together.
std::string_view outcomeKey(claim::ClaimOutcome outcome) {
  switch (outcome) {
    case claim::ClaimOutcome::Claimed:
      return "claimed";
    case claim::ClaimOutcome::Refused:
      return "refused";
    case claim::ClaimOutcome::Failed:
      return "failed";
  }
  return "failed";
}

std::optional<claim::ClaimOutcome> outcomeNamed(std::string_view word) {
  for (auto outcome :
       {claim::ClaimOutcome::Claimed, claim::ClaimOutcome::Refused, claim::ClaimOutcome::Failed}) {
    if (outcomeKey(outcome) == word) return outcome;
  }
  return std::nullopt;
}

// The members read as they came, turned into the filter they name.
Result<HistoryFilter> finishFilter(std::int64_t from, std::int64_t to, std::string_view outcome,
                                   HistoryFilter filter) {
  if (from != kNoTime) filter.from = timeFromMillis(from);
  if (to != kNoTime) filter.to = timeFromMillis(to);
  if (outcome.empty()) return filter;
  filter.outcome = outcomeNamed(outcome);
  if (!filter.outcome) {
    return fail(ErrorKind::Invalid,
                fmt::format("HistoryFilter.Outcome must be claimed, refused or failed, not \"{}\"",
                            outcome));
  }
  return filter;
}

}  // namespace

json toJson(const ClaimHistoryResponse& reply) {
  return wire::write(reply);
}

json toJson(const ClaimStatsResponse& reply) {
  return wire::write(reply);
}

json toJson(const ClaimHistoryFileResponse& reply) {
  return wire::write(reply);
}

json toJson(const ClaimHistoryExportResponse& reply) {
  return wire::write(reply);
}

Result<HistoryFilter> historyFilterFromJson(const json& value) {
  auto fields = wire::read<HistoryFilterFields>(value);
  if (!fields) return std::unexpected(std::move(fields.error()));
  HistoryFilter filter;
  filter.account = std::move(fields->Account);
  return finishFilter(fields->From, fields->To, fields->Outcome, std::move(filter));
}

Result<HistoryPageRequest> historyPageRequestFromJson(const json& value) {
  auto fields = wire::read<HistoryQueryFields>(value);
  if (!fields) return std::unexpected(std::move(fields.error()));
  HistoryFilter filter;
  filter.account = std::move(fields->Account);
  auto finished = finishFilter(fields->From, fields->To, fields->Outcome, std::move(filter));
  if (!finished) return std::unexpected(std::move(finished.error()));
  return HistoryPageRequest{
      .filter = std::move(*finished), .offset = fields->Offset, .limit = fields->Limit};
}

}  // namespace quorvane::backend

namespace quorvane::wire {

nlohmann::json Codec<claim::ClaimOutcome>::write(claim::ClaimOutcome outcome) {
  return backend::outcomeKey(outcome);
}

Result<claim::ClaimOutcome> Codec<claim::ClaimOutcome>::readValue(const nlohmann::json& value,
                                                                  std::string_view where) {
  auto word = Codec<std::string>::readValue(value, where);
  if (!word) return std::unexpected(std::move(word.error()));
  auto outcome = backend::outcomeNamed(*word);
  if (!outcome) {
    return fail(ErrorKind::Decode, fmt::format("{} must be claimed, refused or failed", where));
  }
  return *outcome;
}

}  // namespace quorvane::wire
