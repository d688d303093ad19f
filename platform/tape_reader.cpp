/*
 * Reads typed members from a flat JSON tape and converts tape values to a JSON tree. A container's
 * contents follow its token, objects as key and value in turn, and a value's next is the index
 * just past it, so walks skip nested content. Reader calls chain on shared state: the first
 * mismatch sets gaveUp_, and later calls then change nothing. Outputs written before that stay
 * written, so finish must be checked before they are used.
 */
#include "platform/tape_reader.h"

#include <charconv>

#include "platform/json_reading.h"

namespace quorvane::json_tape {

namespace {

std::optional<double> literalAsDouble(std::string_view literal) {
  const char* begin = literal.data();
  const char* end = begin + literal.size();
  if (literal.find_first_of(".eE") == std::string_view::npos) {
    // Integer literals become doubles from their exact integer, as the tree reader does.
    if (auto exact = integerLiteral(literal)) return static_cast<double>(*exact);
    // Covers integers that integerLiteral does not return, up to 18446744073709551615. Larger ones
    // fail here and fall through to the floating-point parse.
    std::uint64_t unsignedValue = 0;
    auto [stop, ec] = std::from_chars(begin, end, unsignedValue);
    if (ec == std::errc{} && stop == end) return static_cast<double>(unsignedValue);
  }
  double value = 0;
  auto [stop, ec] = std::from_chars(begin, end, value);
  // Out of the double's range the parsers' treatments differ: leave it to the tree reader.
  if (ec != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace

TapeReader::TapeReader(const Value& value, std::string_view /*record*/) : value_(value) {
  // Null is accepted and reads as a record with no members.
  if (value.kind() != Kind::Null && value.kind() != Kind::Object) gaveUp_ = true;
}

TapeReader& TapeReader::giveUp() {
  gaveUp_ = true;
  return *this;
}

std::optional<Value> TapeReader::field(std::string_view key) {
  if (gaveUp_ || value_.kind() != Kind::Object) return std::nullopt;
  const Tape& tape = *value_.tape;
  std::optional<std::uint32_t> found;
  // The scan continues after a match because a later duplicate or case variant must still cause
  // giving up. In {"a":[1,2],"b":3} the array is at index 2 and its next is 5, the index of "b".
  for (std::uint32_t i = value_.index + 1; i < value_.token().next;) {
    std::string_view name = tape.at(i).text;
    std::uint32_t member = i + 1;
    if (name == key) {
      if (found) {
        giveUp();
        return std::nullopt;
      }
      found = member;
    } else if (json_reading::equalIgnoringCase(name, key)) {
      giveUp();
      return std::nullopt;
    }
    i = tape.at(member).next;
  }
  // Missing and null look alike to callers and are not failures: the output keeps its earlier
  // value.
  if (!found || tape.at(*found).kind == Kind::Null) return std::nullopt;
  return Value{&tape, *found};
}

TapeReader& TapeReader::integer(std::string_view key, std::int64_t& out) {
  auto member = field(key);
  if (!member) return *this;
  if (member->kind() != Kind::Number) return giveUp();
  auto number = integerLiteral(member->token().text);
  if (!number) return giveUp();
  out = *number;
  return *this;
}

TapeReader& TapeReader::text(std::string_view key, std::string& out) {
  auto member = field(key);
  if (!member) return *this;
  if (member->kind() != Kind::String) return giveUp();
  // Copies the characters, so the output does not depend on the tape's lifetime.
  out.assign(member->token().text);
  return *this;
}

TapeReader& TapeReader::textList(std::string_view key,
                                 std::optional<std::vector<std::string>>& out) {
  return list(key, out, [](const Value& element) -> Result<std::string> {
    // This wording is lost, since list turns a failed read into giving up. Null elements never get
    // here; list adds an empty string for them.
    if (element.kind() != Kind::String) return fail("not a string");
    return std::string(element.token().text);
  });
}

Result<void> TapeReader::finish() const {
  if (gaveUp_) return fail("the fast reader gave up");
  return {};
}

std::optional<nlohmann::json> toJsonWithDoubles(const Value& value) {
  const Tape& tape = *value.tape;
  const Token& token = value.token();
  switch (token.kind) {
    case Kind::Null:
      return nlohmann::json(nullptr);
    case Kind::False:
      return nlohmann::json(false);
    case Kind::True:
      return nlohmann::json(true);
    case Kind::String:
      return nlohmann::json(std::string(token.text));
    case Kind::Number: {
      auto number = literalAsDouble(token.text);
      // One number that cannot be converted, such as 1e400, cancels the whole tree, as each
      // enclosing call passes the nullopt up.
      if (!number) return std::nullopt;
      return nlohmann::json(*number);
    }
    case Kind::Array: {
      auto out = nlohmann::json::array();
      for (std::uint32_t i = value.index + 1; i < token.next; i = tape.at(i).next) {
        auto element = toJsonWithDoubles(Value{&tape, i});
        if (!element) return std::nullopt;
        out.push_back(std::move(*element));
      }
      return out;
    }
    case Kind::Object: {
      auto out = nlohmann::json::object();
      for (std::uint32_t i = value.index + 1; i < token.next;) {
        std::uint32_t member = i + 1;
        auto element = toJsonWithDoubles(Value{&tape, member});
        if (!element) return std::nullopt;
        // A repeated key keeps its last value, as in the tree.
        out[std::string(tape.at(i).text)] = std::move(*element);
        i = tape.at(member).next;
      }
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace quorvane::json_tape
