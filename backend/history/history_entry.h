// One row of the claim history and the ways it is asked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "claim/claim_record.h"

namespace quorvane::backend {

struct HistoryEntry {
  std::int64_t id = 0;  // given by the store; 0 before it is written
  std::string account;  // the task's label: the account's name, never its cookie
  std::string taskId;
  claim::ClaimRecord claim;
};

// Which rows: every condition left empty matches everything.
struct HistoryFilter {
  std::optional<std::chrono::system_clock::time_point> from = {};  // sent at or after
  std::optional<std::chrono::system_clock::time_point> to = {};    // sent before
  std::string account = {};
  std::optional<claim::ClaimOutcome> outcome = {};
};

struct HistoryPageRequest {
  HistoryFilter filter = {};
  std::int64_t offset = 0;
  std::int64_t limit = 50;
};

// The newest rows first.
struct HistoryPage {
  std::vector<HistoryEntry> entries;
  std::int64_t total = 0;  // rows matching the filter, over every page
};

}  // namespace quorvane::backend
