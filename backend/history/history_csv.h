// The claim history as a CSV file a spreadsheet opens safely.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "backend/history/history_entry.h"

namespace quorvane::backend {

// One text field, always quoted with its quotes doubled: a program that splits on a semicolon
// or tab then still sees one cell. Text a spreadsheet would read as a formula (=, +, -, @, tab
// or carriage return at the field's start, or just after a comma, semicolon, tab or line
// break, where such a program starts a cell) is led by an apostrophe.
std::string csvField(std::string_view text);

// A UTF-8 byte order mark (so that spreadsheets read the Chinese texts), a
// header line, then one line per entry in the order given; lines end in CRLF.
// The words are the page's (审核, 已认领); the times are local, "2026-12-16 09:15:42", with the
// zone's UTC offset in the two time columns' headers.
std::string historyCsv(std::span<const HistoryEntry> entries);

std::string_view outcomeText(claim::ClaimOutcome outcome);

}  // namespace quorvane::backend
