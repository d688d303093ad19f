// The claim history as a CSV file a spreadsheet opens safely.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "backend/history/history_entry.h"

namespace quorvane::backend {

// One field: text a spreadsheet would read as a formula (leading =, +, -, @,
// tab or carriage return) is led by an apostrophe, and a field holding a comma,
// quote or line break is quoted with its quotes doubled.
std::string csvField(std::string_view text);

// A UTF-8 byte order mark (so that spreadsheets read the Chinese texts), a
// header line, then one line per entry in the order given; lines end in CRLF.
std::string historyCsv(std::span<const HistoryEntry> entries);

std::string_view outcomeText(claim::ClaimOutcome outcome);

}  // namespace quorvane::backend
