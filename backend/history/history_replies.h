// The replies of the claim-history operations and the page's questions, with
// their JSON forms.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/history/history_entry.h"
#include "backend/history/history_stats.h"
#include "common/error.h"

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

// The page's filter: {"From": ms, "To": ms, "Account": text, "Outcome":
// "claimed" | "refused" | "failed"}, every member optional; times are
// milliseconds since the Unix epoch.
Result<HistoryFilter> historyFilterFromJson(const nlohmann::json& value);
// The filter's members plus "Offset" and "Limit".
Result<HistoryPageRequest> historyPageRequestFromJson(const nlohmann::json& value);

}  // namespace quorvane::backend
