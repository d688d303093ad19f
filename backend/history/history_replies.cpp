#include "backend/history/history_replies.h"

#include <fmt/format.h>

#include <limits>

#include "backend/history/history_time.h"
#include "backend/replies.h"
#include "platform/json_reading.h"

namespace quorvane::backend {

namespace {

using nlohmann::json;

constexpr std::int64_t kAbsent = std::numeric_limits<std::int64_t>::min();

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

json optionalNumber(const std::optional<double>& value) {
  return value ? json(*value) : json(nullptr);
}

json toJson(const HistoryEntry& entry) {
  const claim::ClaimRecord& claim = entry.claim;
  return {{"ID", entry.id},
          {"SentAt", rfc3339Local(claim.sentAt)},
          {"Account", entry.account},
          {"TaskID", entry.taskId},
          {"TaskType", claim.taskType},
          {"ItemID", claim.itemId},
          {"ItemName", claim.itemName},
          {"Stage", claim.stage},
          {"Subject", claim.subject},
          {"PublishTime", claim.publishTime},
          {"Outcome", outcomeKey(claim.outcome)},
          {"SuccessCount", claim.successCount},
          {"Message", claim.message},
          {"LatencyMs", static_cast<double>(claim.sinceListReply.count()) / 1000.0}};
}

// The members read as they came, turned into the filter they name.
Result<HistoryFilter> finishFilter(std::int64_t from, std::int64_t to, std::string_view outcome,
                                   HistoryFilter filter) {
  if (from != kAbsent) filter.from = timeFromMillis(from);
  if (to != kAbsent) filter.to = timeFromMillis(to);
  if (outcome == "claimed") {
    filter.outcome = claim::ClaimOutcome::Claimed;
  } else if (outcome == "refused") {
    filter.outcome = claim::ClaimOutcome::Refused;
  } else if (outcome == "failed") {
    filter.outcome = claim::ClaimOutcome::Failed;
  } else if (!outcome.empty()) {
    return fail(ErrorKind::Invalid,
                fmt::format("HistoryFilter.Outcome must be claimed, refused or failed, not \"{}\"",
                            outcome));
  }
  return filter;
}

}  // namespace

json toJson(const ClaimHistoryResponse& reply) {
  json rows = json::array();
  for (const HistoryEntry& entry : reply.Rows) rows.push_back(toJson(entry));
  return {{"Success", reply.Success},
          {"Message", reply.Message},
          {"Rows", std::move(rows)},
          {"Total", reply.Total},
          {"StoreError", reply.StoreError}};
}

json toJson(const ClaimStatsResponse& reply) {
  json days = json::array();
  for (const DayFigures& day : reply.Days) {
    days.push_back(
        {{"Day", day.day},
         {"Account", day.account},
         {"ItemsClaimed", day.itemsClaimed},
         {"Claimed", day.claimed},
         {"Refused", day.refused},
         {"Failed", day.failed},
         {"MedianLatencyMs", optionalNumber(day.medianLatencyMs)},
         {"P90LatencyMs", optionalNumber(day.p90LatencyMs)},
         {"MedianPublishToClaimSeconds", optionalNumber(day.medianPublishToClaimSeconds)}});
  }
  json hours = json::array();
  for (const HourCount& hour : reply.Hours) {
    hours.push_back({{"Start", rfc3339Local(hour.start)}, {"ItemsClaimed", hour.itemsClaimed}});
  }
  return {{"Success", reply.Success},
          {"Message", reply.Message},
          {"Days", std::move(days)},
          {"Hours", std::move(hours)},
          {"StoreError", reply.StoreError}};
}

json toJson(const ClaimHistoryFileResponse& reply) {
  return {{"Success", reply.Success},
          {"Message", reply.Message},
          {"File", reply.File},
          {"DamagedFile", reply.DamagedFile},
          {"NewerFile", reply.NewerFile}};
}

json toJson(const ClaimHistoryExportResponse& reply) {
  return {{"Success", reply.Success},
          {"Message", reply.Message},
          {"FileName", reply.FileName},
          {"Csv", reply.Csv}};
}

Result<HistoryFilter> historyFilterFromJson(const json& value) {
  std::int64_t from = kAbsent;
  std::int64_t to = kAbsent;
  std::string outcome;
  HistoryFilter filter;
  auto done = json_reading::RecordReader(value, "HistoryFilter")
                  .integer("From", from)
                  .integer("To", to)
                  .text("Account", filter.account)
                  .text("Outcome", outcome)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return finishFilter(from, to, outcome, std::move(filter));
}

Result<HistoryPageRequest> historyPageRequestFromJson(const json& value) {
  std::int64_t from = kAbsent;
  std::int64_t to = kAbsent;
  std::string outcome;
  HistoryPageRequest request;
  auto done = json_reading::RecordReader(value, "HistoryQuery")
                  .integer("From", from)
                  .integer("To", to)
                  .text("Account", request.filter.account)
                  .text("Outcome", outcome)
                  .integer("Offset", request.offset)
                  .integer("Limit", request.limit)
                  .finish();
  if (!done) return std::unexpected(done.error());
  auto filter = finishFilter(from, to, outcome, std::move(request.filter));
  if (!filter) return std::unexpected(filter.error());
  request.filter = std::move(*filter);
  return request;
}

}  // namespace quorvane::backend
