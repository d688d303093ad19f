/*
 * Takes CPU time from getrusage and picks single numbers out of status text. statusField reads
 * this process's file once and leaves the parsing to statusValue, which works on any text of that
 * form.
 */
#include "bench/process_stats.h"

#include <sys/resource.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvane::bench {

namespace {

std::chrono::microseconds toMicros(const timeval& t) {
  return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
}

}  // namespace

std::chrono::microseconds processCpuTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return toMicros(usage.ru_utime) + toMicros(usage.ru_stime);
}

std::optional<std::int64_t> statusField(std::string_view name) {
  std::ifstream status("/proc/self/status");
  // A file that cannot be opened leaves the text empty, and the answer is then nullopt.
  std::stringstream text;
  text << status.rdbuf();
  return statusValue(text.str(), name);
}

std::optional<std::int64_t> statusValue(std::string_view statusText, std::string_view name) {
  while (!statusText.empty()) {
    const std::size_t newline = statusText.find('\n');
    const std::string_view line = statusText.substr(0, newline);
    statusText.remove_prefix(newline == std::string_view::npos ? statusText.size() : newline + 1);
    // The colon must follow the name directly, so "Vm" does not match "VmHWM:".
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') {
      continue;
    }
    // For "VmHWM:  5120 kB" parsing starts at the 5 and stops at the space, giving 5120. A
    // matching line without digits, or with a number too large, ends the search with nullopt.
    const auto start = line.find_first_of("0123456789", name.size());
    if (start == std::string_view::npos) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(line.data() + start, line.data() + line.size(), value);
    if (ec != std::errc{}) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace quorvane::bench
