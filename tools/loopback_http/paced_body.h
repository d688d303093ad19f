// Replies whose body does not simply go out in one piece: dripped a few bytes at a time, cut
// short by a reset, or made while it is written. Fault tests need all three.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tools/loopback_http/stop_signal.h"

namespace quorvane::loopback {

class SocketStream;

struct BodyPacing {
  std::size_t dripBytes = 0;  // 0: no pauses
  std::chrono::milliseconds dripEvery{0};
  std::optional<std::size_t> resetAfterBytes{};
  std::optional<std::size_t> bulkBytes{};

  bool plain() const { return dripBytes == 0 && !resetAfterBytes && !bulkBytes; }
  // How long the body is on the wire: bulkBytes when set, else the given body's length.
  std::size_t bodyLength(std::string_view body) const { return bulkBytes.value_or(body.size()); }
};

enum class PacedOutcome {
  Sent,     // everything is out
  Failed,   // the peer went away
  Stopped,  // the fixture is stopping
  Reset,    // the cut point was reached: the caller ends the connection with a reset
};

// Bytes [offset, offset + length) of a bulk body of `total` bytes: white space, then `null` as
// its last four bytes (all white space below four bytes), so a reader that took it all could
// decode it.
std::string bulkSlice(std::size_t total, std::size_t offset, std::size_t length);

// Writes `head`, then the body (`body`, or the bulk body when pacing says so) unless `sendBody`
// is false, paced as `pacing` says. Waits between drips end early when `stop` fires.
PacedOutcome writePaced(SocketStream& stream, std::string_view head, std::string_view body,
                        bool sendBody, const BodyPacing& pacing, const StopSignal& stop);

}  // namespace quorvane::loopback
