// Fuzzes the decoders of the platform's four reply records with one body each
// run. The fast path and the tree alone must agree on every body (the same
// record or the same error text); a decoded record must write back (toJson)
// to text that decodes to the same record; a claim reply's success count must
// stay defined.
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

template <class Decode>
void checkDecoder(std::string_view body, Decode decode, bool parses, std::string_view record) {
  auto first = decode(body, DecodePath::Auto);
  auto tree = decode(body, DecodePath::TreeOnly);
  check(first.has_value() == tree.has_value(), record);
  if (!parses) {
    check(!first.has_value(), "a body that is not one JSON value decoded");
  }
  if (!first) {
    check(!first.error().message.empty(), "a failed decode gave no reason");
    check(first.error().message == tree.error().message, record);
    return;
  }
  // dump() throws on text that is not UTF-8; the backend writes these records back to the page.
  const nlohmann::json written = toJson(*first);
  check(toJson(*tree) == written, record);
  auto again = decode(written.dump(), DecodePath::Auto);
  check(again.has_value(), record);
  check(toJson(*again) == written, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace platform = quorvane::platform;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const bool parses = quorvane::json_reading::parseSingleValue(body).has_value();

  checkDecoder(
      body, [](std::string_view b, DecodePath p) { return platform::decodeTaskListResponse(b, p); },
      parses, "task list reply: paths disagree or no round trip");
  checkDecoder(
      body, [](std::string_view b, DecodePath p) { return platform::decodeLabelResponse(b, p); },
      parses, "label reply: paths disagree or no round trip");
  checkDecoder(
      body, [](std::string_view b, DecodePath p) { return platform::decodeUserInfoResponse(b, p); },
      parses, "user info reply: paths disagree or no round trip");
  checkDecoder(
      body, [](std::string_view b, DecodePath p) { return platform::decodeClaimResponse(b, p); },
      parses, "claim reply: paths disagree or no round trip");

  if (auto claim = platform::decodeClaimResponse(body)) {
    const std::int64_t granted = quorvane::claim::successCount(*claim);
    check(claim->Errno == 0 || granted == 0, "a refused claim counted items");
    check(claim->Data.is_object() || granted == 0, "a claim without data counted items");
  }
  return 0;
}
