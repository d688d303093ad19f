// Fuzzes the decoders of the platform's four reply records with one body each run:
//  - a body some decoder accepts is one JSON value (nlohmann-json's opinion);
//  - whether the body is JSON at all does not depend on the decoder: a parse failure (or the
//    nesting cap) is the same error text from all four;
//  - an error text is short and valid UTF-8 whatever the body held, so it never carries more of
//    the reply than the few bytes before a fault;
//  - a decoded record writes back (toJson, without throwing: the backend writes these to the
//    page) to text that decodes to the same record;
//  - a claim reply's errno, errmsg and data are what nlohmann-json reads under the same key, and
//    its success count stays defined.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "claim/auto_claimer.h"
#include "fuzz_check.h"
#include "platform/json_reading.h"
#include "platform/records.h"
#include "platform/reply_parser.h"

namespace {

using nlohmann::json;
using quorvane::fuzz::check;
namespace json_reading = quorvane::json_reading;
namespace platform = quorvane::platform;

// The longest error a decoder words: a field error with the longest names, or a parse error with
// an offset and its bounded quote.
constexpr std::size_t kLongestError = 160;

bool isValidUtf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

bool isParseFailure(const std::string& message) {
  return message.starts_with("json: parse error") || message.starts_with("json: nested deeper");
}

struct Outcome {
  bool decoded = false;
  std::string error;
};

template <class Decode>
Outcome checkDecoder(std::string_view body, Decode decode, bool isJson) {
  auto reply = decode(body);
  if (!reply) {
    const std::string& message = reply.error().message;
    check(message.starts_with("json: "), "an error text not from the reader");
    check(message.size() <= kLongestError, "an error text longer than any the reader words");
    check(isValidUtf8(message), "an error text that is not UTF-8");
    return {false, message};
  }
  check(isJson, "a body that is not one JSON value decoded");
  const json written = toJson(*reply);
  auto again = decode(written.dump());
  check(again.has_value(), "a record written back does not decode");
  check(toJson(*again) == written, "a record written back decodes to another record");
  return {true, {}};
}

// The member of `object` a field declared as `key` reads, by the reader's rules.
const json* member(const json& object, std::string_view key) {
  const json* exact = nullptr;
  const json* folded = nullptr;
  std::size_t foldedCount = 0;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == key) exact = &it.value();
    if (it.key() != key && json_reading::equalIgnoringCase(it.key(), key)) {
      folded = &it.value();
      ++foldedCount;
    }
  }
  if (exact != nullptr) return exact;
  // Which of several folded keys counts depends on their order in the text, which the tree does
  // not keep: nothing to compare then.
  return foldedCount == 1 ? folded : nullptr;
}

void checkClaimAgainstTree(const platform::ClaimResponse& claim, const json& tree) {
  if (!tree.is_object()) return;
  if (const json* errnoValue = member(tree, "errno"); errnoValue && !errnoValue->is_null()) {
    check(json_reading::exactInteger(*errnoValue) == claim.Errno, "claim reply: errno differs");
  }
  if (const json* errmsg = member(tree, "errmsg"); errmsg && errmsg->is_string()) {
    check(errmsg->get<std::string>() == claim.Errmsg, "claim reply: errmsg differs");
  }
  if (const json* data = member(tree, "data")) {
    check(json_reading::numbersAsDoubles(*data) == claim.Data, "claim reply: data differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const bool isJson = json::accept(body);

  // One parser for every input, as the I/O loop keeps one: what a body leaves in it must not
  // change how the next is read.
  static quorvane::reply_reading::ReplyParser kept;
  const Outcome outcomes[] = {
      checkDecoder(
          body, [](std::string_view b) { return platform::decodeTaskListResponse(b, kept); },
          isJson),
      checkDecoder(
          body, [](std::string_view b) { return platform::decodeLabelResponse(b, kept); }, isJson),
      checkDecoder(
          body, [](std::string_view b) { return platform::decodeUserInfoResponse(b, kept); },
          isJson),
      checkDecoder(
          body, [](std::string_view b) { return platform::decodeClaimResponse(b, kept); }, isJson),
  };
  for (const auto& outcome : outcomes) {
    if (outcome.decoded || !isParseFailure(outcome.error)) continue;
    for (const auto& other : outcomes) {
      check(other.error == outcome.error, "a parse failure that depends on the decoder");
    }
  }

  if (auto claim = platform::decodeClaimResponse(body)) {
    checkClaimAgainstTree(*claim, json::parse(body));
    const std::int64_t granted = quorvane::claim::successCount(*claim);
    check(claim->Errno == 0 || granted == 0, "a refused claim counted items");
    check(claim->Data.is_object() || granted == 0, "a claim without data counted items");
  }
  return 0;
}
