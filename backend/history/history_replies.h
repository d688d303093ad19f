// The replies of the claim-history operations and the page's questions, with
// their JSON forms.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/history/history_entry.h"
#include "backend/history/history_stats.h"
#include "backend/wire_times.h"
#include "common/error.h"
#include "wire/record_description.h"

namespace quorvane::backend {

struct ClaimHistoryResponse {
  bool Success = false;
  std::string Message;
  std::vector<HistoryEntry> Rows;  // newest first
  std::int64_t Total = 0;
  std::string StoreError;  // why recent claims could not be written; empty while writes succeed
};

struct ClaimStatsResponse {
  bool Success = false;
  std::string Message;
  std::vector<DayFigures> Days;
  std::vector<HourCount> Hours;  // the last 24 local hours, oldest first
  std::string StoreError;
};

struct ClaimHistoryExportResponse {
  bool Success = false;
  std::string Message;
  std::string FileName;
  std::string Csv;
};

// Which file the history is kept in, and what was done at start with one that could not be
// used: the page tells the worker, who may want the old rows back.
struct ClaimHistoryFileResponse {
  bool Success = false;
  std::string Message;
  std::string File;
  std::string DamagedFile;  // where a damaged file was moved; empty when none was
  std::string NewerFile;    // a newer version's file, left untouched; empty when none was
};

nlohmann::json toJson(const ClaimHistoryResponse& reply);
nlohmann::json toJson(const ClaimHistoryFileResponse& reply);
nlohmann::json toJson(const ClaimStatsResponse& reply);
nlohmann::json toJson(const ClaimHistoryExportResponse& reply);

// A claim's outcome as the rows and the page's filter name it.
inline const wire::Words kClaimOutcomes{"ClaimOutcome", "", {"claimed", "refused", "failed"}};

// The page's filter as it arrives, before its members are turned into a HistoryFilter.
inline constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
struct HistoryFilterFields {
  std::int64_t From = kNoTime;  // milliseconds since the Unix epoch
  std::int64_t To = kNoTime;
  std::string Account;
  std::string Outcome;  // one of kClaimOutcomes, or empty for any
};
// The filter's members plus paging.
struct HistoryQueryFields {
  std::int64_t From = kNoTime;
  std::int64_t To = kNoTime;
  std::string Account;
  std::string Outcome;
  std::int64_t Offset = 0;
  std::int64_t Limit = HistoryPageRequest{}.limit;
};

// The page's filter: {"From": ms, "To": ms, "Account": text, "Outcome":
// "claimed" | "refused" | "failed"}, every member optional; times are
// milliseconds since the Unix epoch.
Result<HistoryFilter> historyFilterFromJson(const nlohmann::json& value);
// The filter's members plus "Offset" and "Limit".
Result<HistoryPageRequest> historyPageRequestFromJson(const nlohmann::json& value);

}  // namespace quorvane::backend

namespace quorvane::wire {

template <>
struct Codec<claim::ClaimOutcome> {
  static nlohmann::json write(claim::ClaimOutcome outcome);
  static Result<claim::ClaimOutcome> readValue(const nlohmann::json& value, std::string_view where);
  static void readField(json_reading::RecordReader& reader, std::string_view key,
                        claim::ClaimOutcome& out) {
    reader.record(key, out, [key](const nlohmann::json& value) { return readValue(value, key); });
  }
  static PageType pageType() { return wordsType(backend::kClaimOutcomes); }
};

template <>
struct Described<backend::HistoryEntry> {
  static constexpr std::string_view pageName = "HistoryRow";
  static auto fields() {
    using E = backend::HistoryEntry;
    return std::tuple(field("ID", &E::id),
                      fieldAt<E>(
                          "SentAt", [](auto& e) -> auto& { return e.claim.sentAt; })
                          .explained("RFC 3339 with the machine's local offset."),
                      field("Account", &E::account), field("TaskID", &E::taskId),
                      fieldAt<E>(
                          "TaskType", [](auto& e) -> auto& { return e.claim.taskType; }),
                      fieldAt<E>(
                          "ItemID", [](auto& e) -> auto& { return e.claim.itemId; }),
                      fieldAt<E>(
                          "ItemName", [](auto& e) -> auto& { return e.claim.itemName; }),
                      fieldAt<E>(
                          "Stage", [](auto& e) -> auto& { return e.claim.stage; }),
                      fieldAt<E>(
                          "Subject", [](auto& e) -> auto& { return e.claim.subject; }),
                      fieldAt<E>(
                          "PublishTime", [](auto& e) -> auto& { return e.claim.publishTime; }),
                      fieldAt<E>(
                          "Outcome", [](auto& e) -> auto& { return e.claim.outcome; }),
                      fieldAt<E>(
                          "SuccessCount", [](auto& e) -> auto& { return e.claim.successCount; }),
                      fieldAt<E>(
                          "Message", [](auto& e) -> auto& { return e.claim.message; }),
                      fieldAt<E>(
                          "LatencyMs", [](auto& e) -> auto& { return e.claim.sinceListReply; }));
  }
};

template <>
struct Described<backend::ClaimHistoryResponse> {
  static constexpr std::string_view pageName = "ClaimHistoryReply";
  static constexpr StatusKeys statusKeys = StatusKeys::Capitalised;
  static auto fields() {
    using R = backend::ClaimHistoryResponse;
    return std::tuple(field("Rows", &R::Rows), field("Total", &R::Total),
                      field("StoreError", &R::StoreError)
                          .explained("Why recent claims could not be written; empty while "
                                     "writes succeed."));
  }
};

template <>
struct Described<backend::DayFigures> {
  static constexpr std::string_view pageName = "DayFigures";
  static auto fields() {
    using D = backend::DayFigures;
    return std::tuple(field("Day", &D::day), field("Account", &D::account),
                      field("ItemsClaimed", &D::itemsClaimed), field("Claimed", &D::claimed),
                      field("Refused", &D::refused), field("Failed", &D::failed),
                      field("MedianLatencyMs", &D::medianLatencyMs),
                      field("P90LatencyMs", &D::p90LatencyMs),
                      field("MedianPublishToClaimSeconds", &D::medianPublishToClaimSeconds));
  }
};

template <>
struct Described<backend::HourCount> {
  static constexpr std::string_view pageName = "HourCount";
  static auto fields() {
    return std::tuple(field("Start", &backend::HourCount::start),
                      field("ItemsClaimed", &backend::HourCount::itemsClaimed));
  }
};

template <>
struct Described<backend::ClaimStatsResponse> {
  static constexpr std::string_view pageName = "ClaimStatsReply";
  static constexpr StatusKeys statusKeys = StatusKeys::Capitalised;
  static auto fields() {
    using R = backend::ClaimStatsResponse;
    return std::tuple(field("Days", &R::Days),
                      field("Hours", &R::Hours).explained("The last 24 local hours, oldest first."),
                      field("StoreError", &R::StoreError));
  }
};

template <>
struct Described<backend::ClaimHistoryExportResponse> {
  static constexpr std::string_view pageName = "ClaimHistoryExport";
  static constexpr StatusKeys statusKeys = StatusKeys::Capitalised;
  static auto fields() {
    using R = backend::ClaimHistoryExportResponse;
    return std::tuple(field("FileName", &R::FileName), field("Csv", &R::Csv));
  }
};

template <>
struct Described<backend::ClaimHistoryFileResponse> {
  static constexpr std::string_view pageName = "ClaimHistoryFileReply";
  static constexpr std::string_view doc =
      "Which file the history is kept in, and what the start did with one it could not use.";
  static constexpr StatusKeys statusKeys = StatusKeys::Capitalised;
  static auto fields() {
    using R = backend::ClaimHistoryFileResponse;
    return std::tuple(
        field("File", &R::File),
        field("DamagedFile", &R::DamagedFile)
            .explained("Where a damaged file was moved, renamed with the time of the start; "
                       "empty when none was."),
        field("NewerFile", &R::NewerFile)
            .explained("A newer version's file, left untouched; empty when none was."));
  }
};

template <>
struct Described<backend::HistoryFilterFields> {
  static constexpr std::string_view pageName = "HistoryFilter";
  static constexpr std::string_view doc =
      "What the history operations are asked for; times are milliseconds since the epoch.";
  static constexpr bool pageMayLeaveOut = true;
  static auto fields() {
    using F = backend::HistoryFilterFields;
    return std::tuple(field("From", &F::From), field("To", &F::To), field("Account", &F::Account),
                      field("Outcome", &F::Outcome).oneOf(backend::kClaimOutcomes));
  }
};

template <>
struct Described<backend::HistoryQueryFields> {
  static constexpr std::string_view pageName = "HistoryQuery";
  static constexpr bool pageMayLeaveOut = true;
  static auto fields() {
    using Q = backend::HistoryQueryFields;
    return std::tuple(field("From", &Q::From), field("To", &Q::To), field("Account", &Q::Account),
                      field("Outcome", &Q::Outcome).oneOf(backend::kClaimOutcomes),
                      field("Offset", &Q::Offset), field("Limit", &Q::Limit));
  }
};

}  // namespace quorvane::wire
