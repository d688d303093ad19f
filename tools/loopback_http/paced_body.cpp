/*
 * Writes the head, then moves an offset through the body, sending one piece per step. A piece is a
 * view into the given body or comes from bulkSlice, which needs only the offset, so no state
 * carries over between pieces.
 */
#include "tools/loopback_http/paced_body.h"

#include <algorithm>

#include "tools/loopback_http/socket_stream.h"

namespace quorvane::loopback {
namespace {

// Bulk bodies are made and written in pieces of this size, so their length costs no memory.
constexpr std::size_t kBulkPiece = 64 * 1024;
constexpr std::string_view kBulkEnd = "null";

}  // namespace

std::string bulkSlice(std::size_t total, std::size_t offset, std::size_t length) {
  std::string out(length, ' ');
  if (total < kBulkEnd.size()) return out;
  const std::size_t endStart = total - kBulkEnd.size();
  // With a total of 10 the word starts at 6, so offset 4 and length 4 give two spaces and "nu".
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t at = offset + i;
    if (at >= endStart && at < total) out[i] = kBulkEnd[at - endStart];
  }
  return out;
}

PacedOutcome writePaced(SocketStream& stream, std::string_view head, std::string_view body,
                        bool sendBody, const BodyPacing& pacing, const StopSignal& stop) {
  if (!stream.writeAll(head)) return PacedOutcome::Failed;
  const std::size_t total = sendBody ? pacing.bodyLength(body) : 0;
  // A cut at 4 stops a 10-byte body there; a cut at 20 sends all 10 and still returns Reset.
  const std::size_t end = std::min(total, pacing.resetAfterBytes.value_or(total));
  const std::size_t step = pacing.dripBytes > 0 ? pacing.dripBytes : kBulkPiece;
  std::string piece;
  for (std::size_t sent = 0; sent < end;) {
    // The first piece goes out without a pause: 10 bytes dripped by 4 leave as 4, 4 and 2 with two
    // waits.
    if (sent > 0 && pacing.dripBytes > 0 && stop.waitFor(pacing.dripEvery)) {
      return PacedOutcome::Stopped;
    }
    const std::size_t length = std::min(step, end - sent);
    std::string_view bytes;
    if (pacing.bulkBytes) {
      piece = bulkSlice(total, sent, length);
      bytes = piece;
    } else {
      bytes = body.substr(sent, length);
    }
    if (!stream.writeAll(bytes)) return PacedOutcome::Failed;
    sent += length;
  }
  return pacing.resetAfterBytes ? PacedOutcome::Reset : PacedOutcome::Sent;
}

}  // namespace quorvane::loopback
