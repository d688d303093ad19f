// Fuzzes the decoders of the platform's four reply records with one body each
// run. A decoded record must write back (toJson) to text that decodes to the
// same record, and a claim reply's success count must stay defined.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "claim/auto_claimer.h"
#include "fuzz_check.h"
#include "platform/json_reading.h"
#include "platform/records.h"

namespace {

using quorvane::fuzz::check;

using quorvane::platform::DecodePath;

template <class Reply>
std::string outcome(const quorvane::Result<Reply>& reply) {
  if (!reply) return "error: " + reply.error().message;
  return toJson(*reply).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `decode(body, path)`. The fast tape path must give exactly what the full tree gives: the
// same record or the same error.
template <class Decode>
void roundTrip(std::string_view body, Decode decode, bool parses, std::string_view record) {
  auto first = decode(body, DecodePath::Auto);
  check(outcome(first) == outcome(decode(body, DecodePath::TreeOnly)),
        "the fast decoding path disagreed with the tree");
  if (!parses) {
    check(!first.has_value(), "a body that is not one JSON value decoded");
  }
  if (!first) {
    check(!first.error().message.empty(), "a failed decode gave no reason");
    return;
  }
  // dump() throws on text that is not UTF-8; the backend writes these records back to the page.
  const nlohmann::json written = toJson(*first);
  auto again = decode(written.dump(), DecodePath::Auto);
  check(again.has_value(), record);
  check(toJson(*again) == written, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace platform = quorvane::platform;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const bool parses = quorvane::json_reading::parseSingleValue(body).has_value();

  roundTrip(body, platform::decodeTaskListResponse, parses, "task list reply did not round-trip");
  roundTrip(body, platform::decodeLabelResponse, parses, "label reply did not round-trip");
  roundTrip(body, platform::decodeUserInfoResponse, parses, "user info reply did not round-trip");
  roundTrip(body, platform::decodeClaimResponse, parses, "claim reply did not round-trip");

  if (auto claim = platform::decodeClaimResponse(body)) {
    const std::int64_t granted = quorvane::claim::successCount(*claim);
    check(claim->Errno == 0 || granted == 0, "a refused claim counted items");
    check(claim->Data.is_object() || granted == 0, "a claim without data counted items");
  }
  return 0;
}
