#include "platform/reply_parse.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/json_reading.h"

namespace quorvane::reply_reading {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// An error shows at most this many bytes of the reply: enough to find the place, never a whole
// text the platform sent (a user name, an address) in a message that ends up in logs and on the
// page.
constexpr std::size_t kLastReadBytes = 32;

bool inRange(unsigned char byte, unsigned low, unsigned high) {
  return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence at `at`, or 0: no overlong forms, no surrogates,
// nothing above U+10FFFF (the parser's own rules).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) -> unsigned char {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  const unsigned char lead = byte(at);
  const unsigned char second = byte(at + 1);
  std::size_t length = 0;
  if (lead < 0x80) {
    return 1;
  } else if (inRange(lead, 0xC2, 0xDF)) {
    length = inRange(second, 0x80, 0xBF) ? 2 : 0;
  } else if (lead == 0xE0) {
    length = inRange(second, 0xA0, 0xBF) ? 3 : 0;
  } else if (inRange(lead, 0xE1, 0xEC) || inRange(lead, 0xEE, 0xEF)) {
    length = inRange(second, 0x80, 0xBF) ? 3 : 0;
  } else if (lead == 0xED) {
    length = inRange(second, 0x80, 0x9F) ? 3 : 0;
  } else if (lead == 0xF0) {
    length = inRange(second, 0x90, 0xBF) ? 4 : 0;
  } else if (inRange(lead, 0xF1, 0xF3)) {
    length = inRange(second, 0x80, 0xBF) ? 4 : 0;
  } else if (lead == 0xF4) {
    length = inRange(second, 0x80, 0x8F) ? 4 : 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!inRange(byte(at + i), 0x80, 0xBF)) return 0;
  }
  return length;
}

std::optional<std::size_t> firstIllFormedByte(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequenceLength(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

// Where the string holding `offset` opens, or `offset` itself outside any string. The text
// before `offset` is well-formed UTF-8, so a byte-wise scan for quotes and backslashes is exact.
std::size_t tokenStart(std::string_view text, std::size_t offset) {
  std::optional<std::size_t> open;
  for (std::size_t i = 0; i < offset; ++i) {
    if (open) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        open.reset();
      }
    } else if (text[i] == '"') {
      open = i;
    }
  }
  return open.value_or(offset);
}

bool isContinuation(char byte) {
  return inRange(static_cast<unsigned char>(byte), 0x80, 0xBF);
}

bool isControl(char byte) {
  return static_cast<unsigned char>(byte) < 0x20;
}

// A control character is shown by its code: a raw line break in an error would start a line of
// its own in a log.
constexpr std::size_t kShownControlBytes = std::string_view("<U+0000>").size();

// The text of the token read up to the ill-formed byte at `offset`, at most kLastReadBytes of
// it as shown, that byte itself as U+FFFD: valid UTF-8 however broken the reply, since
// everything before `offset` is well-formed.
std::string lastReadBefore(std::string_view text, std::size_t offset) {
  const std::size_t start = tokenStart(text, offset);
  std::size_t from = offset;
  std::size_t shownBytes = 0;
  while (from > start) {
    std::size_t lead = from - 1;
    while (lead > start && isContinuation(text[lead])) --lead;
    const std::size_t width = isControl(text[lead]) ? kShownControlBytes : from - lead;
    if (shownBytes + width > kLastReadBytes) break;
    shownBytes += width;
    from = lead;
  }
  std::string shown = from > start ? "..." : "";
  for (std::size_t i = from; i < offset; ++i) {
    if (isControl(text[i])) {
      shown += fmt::format("<U+{:04X}>", static_cast<unsigned char>(text[i]));
    } else {
      shown += text[i];
    }
  }
  return shown + "\xEF\xBF\xBD";
}

Failure illFormedUtf8(std::string_view body, std::size_t offset) {
  Failure failure = Failure::notJson("ill-formed UTF-8 byte");
  failure.offset = offset;
  failure.lastRead = lastReadBefore(body, offset);
  return failure;
}

Failure failureOf(simdjson::error_code error, std::string_view body) {
  // A body that is not UTF-8 fails as such, whatever else is wrong with it: the parser looks
  // for control characters and unclosed strings before the encoding, and a broken encoding is
  // the more telling fault (a reply in another character set, or not text at all).
  if (auto offset = firstIllFormedByte(body)) return illFormedUtf8(body, *offset);
  switch (error) {
    case simdjson::DEPTH_ERROR:
      return Failure::tooDeep();
    case simdjson::UTF8_ERROR:
      return Failure::notJson("ill-formed UTF-8 byte");
    case simdjson::EMPTY:
      return Failure::notJson("no JSON value");
    case simdjson::TAPE_ERROR:
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
    case simdjson::TRAILING_CONTENT:
      return Failure::notJson(
          "misplaced or missing comma, colon, bracket or brace, or text after the value");
    case simdjson::STRING_ERROR:
      return Failure::notJson("invalid escape in a string");
    case simdjson::UNESCAPED_CHARS:
      return Failure::notJson("control character not escaped in a string");
    case simdjson::UNCLOSED_STRING:
      return Failure::notJson("unclosed string");
    case simdjson::NUMBER_ERROR:
      return Failure::notJson(
          "number malformed, or neither an integer within 64 bits nor a finite double");
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
      return Failure::notJson("invalid literal");
    case simdjson::CAPACITY:
    case simdjson::MEMALLOC:
      return Failure::notJson("reply too large to read");
    default:
      // simdjson's own texts name the problem only, never the input.
      return Failure::notJson(simdjson::error_message(error));
  }
}

}  // namespace

Read<Value> parse(simdjson::dom::parser& parser, std::string_view body) {
  // Some servers still put a byte order mark first; nlohmann-json, which the page's arguments go
  // through, skips it too.
  const std::string_view text =
      body.starts_with(kByteOrderMark) ? body.substr(kByteOrderMark.size()) : body;
  // A parser taken from those kept keeps its buffers; only its nesting cap must be set, once.
  if (parser.max_depth() != json_reading::kMaxNesting || parser.capacity() < text.size()) {
    const std::size_t capacity = std::max(text.size(), parser.capacity());
    if (auto error = parser.allocate(capacity, json_reading::kMaxNesting)) {
      return std::unexpected(failureOf(error, body));
    }
  }
  // The parser reads in blocks past the end of the text: it copies the text into a padded
  // buffer of its own first.
  Value root;
  if (auto error = parser.parse(text.data(), text.size()).get(root)) {
    return std::unexpected(failureOf(error, body));
  }
  return root;
}

}  // namespace quorvane::reply_reading
