// What the process costs: CPU time from getrusage, memory and threads from /proc/self/status.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::bench {

// User plus system CPU time of this process so far.
std::chrono::microseconds processCpuTime();

// A "Name:  value" line of /proc/self/status read as a number (kB for memory lines).
std::optional<std::int64_t> statusField(std::string_view name);

// The same from the text of any process's status file, so that several lines can be read from
// one reading of it.
std::optional<std::int64_t> statusValue(std::string_view statusText, std::string_view name);

}  // namespace quorvane::bench
