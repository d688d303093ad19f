#include "tools/sandbox/request_timing.h"

#include <fmt/format.h>

namespace quorvane::fake {
namespace {

std::int64_t nanos(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace

std::string requestTimingLines(const std::vector<RecordedRequest>& requests) {
  std::string text;
  text.reserve(requests.size() * 96);
  for (const RecordedRequest& request : requests) {
    // A path is sent percent-encoded, so it holds no space that would split the line.
    fmt::format_to(std::back_inserter(text), "{} {} conn={} received={} replied=", request.method,
                   request.path, request.connection, nanos(request.receivedAt));
    if (request.repliedAt) {
      fmt::format_to(std::back_inserter(text), "{}\n", nanos(*request.repliedAt));
    } else {
      text += "-\n";
    }
  }
  return text;
}

}  // namespace quorvane::fake
