// The fake platform's own record of each request (its --timing file): when it arrived and when
// its reply went out, on the steady clock that every process on the machine shares.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::bench {

enum class RequestKind { List, Claim, UserInfo, Other };

struct TimedRequest {
  RequestKind kind = RequestKind::Other;
  std::uint64_t connection = 0;
  std::int64_t receivedNs = 0;
  std::optional<std::int64_t> repliedNs;  // empty when no reply was written
};

// One request per line, in arrival order; a line that does not read is an error, naming its
// number.
std::expected<std::vector<TimedRequest>, std::string> parseFakeTiming(std::string_view text);
std::expected<std::vector<TimedRequest>, std::string> readFakeTiming(const std::string& path);

std::vector<TimedRequest> requestsOfKind(const std::vector<TimedRequest>& all, RequestKind kind);

}  // namespace quorvane::bench
