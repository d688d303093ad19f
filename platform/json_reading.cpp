/*
 * Turns JSON text into a tree, then copies members of an object into typed variables. Text passes
 * a nesting scan before the parser sees it; a RecordReader then finds each member through field(),
 * checks its kind and writes the caller's variable only if the check passes. The stored error
 * steers the chain: once it is set, field() yields nullptr and the remaining reads fall through to
 * finish(), which returns it. The reader holds a reference to the tree, so the tree must outlive
 * the chain.
 */
#include "platform/json_reading.h"

#include <fmt/format.h>

#include <limits>

namespace quorvane::json_reading {

namespace {

// The parser builds the tree without recursion; the cap is for what is done with the tree.
// Exact for valid JSON; text that is not valid is refused by the parser anyway.
bool nestsDeeperThanAllowed(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Counts first, then compares: level 512 passes and the opener of level 513 ends the scan at
      // once.
      if (++depth > kMaxNesting) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Without the test for zero, a stray closer would wrap the unsigned depth, and "]][" would
      // be reported as too deep.
      --depth;
    }
  }
  return false;
}

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Adds 32 to A-Z only: 'A' (65) becomes 'a' (97), while '[' (91) stays distinct from '{'
    // (123).
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

Result<nlohmann::json> parseSingleValue(std::string_view text) {
  if (nestsDeeperThanAllowed(text)) {
    return fail(fmt::format("json: nested deeper than {} levels", kMaxNesting));
  }
  // The parser refuses trailing content and more than one value by itself.
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt::format("json: {}", e.what()));
  }
}

const nlohmann::json* findMember(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  if (auto exact = object.find(key); exact != object.end()) return &*exact;
  // Keys come in sorted order, so among keys that differ only in case the first by byte value
  // wins: for "DATA", "Data" is taken before "data".
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalIgnoringCase(it.key(), key)) return &it.value();
  }
  return nullptr;
}

std::string_view kindName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer number";
    case nlohmann::json::value_t::number_float:
      return "number";
    default:
      return "value";
  }
}

std::optional<std::int64_t> exactInteger(const nlohmann::json& value) {
  // The parser keeps integer literals exact (signed or unsigned 64-bit) and
  // turns fractions, exponents and out-of-range literals into doubles.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    // 9223372036854775808 arrives here as unsigned; cast without this test, it would turn
    // negative.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  // is_number_integer() is also true for unsigned values, so those have to be dealt with first.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992. The recursion goes
// one call deeper per level of nesting.
nlohmann::json numbersAsDoubles(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return static_cast<double>(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return static_cast<double>(value.get<std::uint64_t>());
    case nlohmann::json::value_t::array: {
      auto out = nlohmann::json::array();
      for (const auto& element : value) out.push_back(numbersAsDoubles(element));
      return out;
    }
    case nlohmann::json::value_t::object: {
      auto out = nlohmann::json::object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        out[it.key()] = numbersAsDoubles(it.value());
      }
      return out;
    }
    default:
      return value;
  }
}

RecordReader::RecordReader(const nlohmann::json& value, std::string_view record)
    : value_(value), record_(record) {
  // A null record passes and reads as one without members, since findMember returns nullptr for
  // it.
  if (!value.is_null() && !value.is_object()) {
    error_ = Error{fmt::format("json: cannot read {} into record {}", kindName(value), record_)};
  }
}

const nlohmann::json* RecordReader::field(std::string_view key) {
  if (error_) return nullptr;
  const nlohmann::json* member = findMember(value_, key);
  if (member == nullptr || member->is_null()) return nullptr;
  return member;
}

RecordReader& RecordReader::wrongKind(std::string_view key, const nlohmann::json& value,
                                      std::string_view wanted) {
  error_ = Error{fmt::format("json: cannot read {} into field {}.{} of type {}", kindName(value),
                             record_, key, wanted)};
  return *this;
}

// Stores the error unchanged, without adding the outer field's name. It cannot replace an earlier
// one, because list() and record() get here only after field() found no error.
RecordReader& RecordReader::failWith(Error error) {
  error_ = std::move(error);
  return *this;
}

// A missing or null member leaves `out` untouched, so the zero value has to come from the caller.
RecordReader& RecordReader::integer(std::string_view key, std::int64_t& out) {
  const nlohmann::json* member = field(key);
  if (member == nullptr) return *this;
  auto number = exactInteger(*member);
  if (!number) return wrongKind(key, *member, "int64");
  out = *number;
  return *this;
}

RecordReader& RecordReader::number(std::string_view key, double& out) {
  const nlohmann::json* member = field(key);
  if (member == nullptr) return *this;
  if (!member->is_number()) return wrongKind(key, *member, "float64");
  out = member->get<double>();
  return *this;
}

RecordReader& RecordReader::text(std::string_view key, std::string& out) {
  const nlohmann::json* member = field(key);
  if (member == nullptr) return *this;
  if (!member->is_string()) return wrongKind(key, *member, "string");
  out = member->get<std::string>();
  return *this;
}

RecordReader& RecordReader::boolean(std::string_view key, bool& out) {
  const nlohmann::json* member = field(key);
  if (member == nullptr) return *this;
  if (!member->is_boolean()) return wrongKind(key, *member, "bool");
  out = member->get<bool>();
  return *this;
}

RecordReader& RecordReader::textList(std::string_view key,
                                     std::optional<std::vector<std::string>>& out) {
  // Names the list in element errors, as in "Thing.l". The lambda sees no null elements: list()
  // has already turned those into empty strings.
  std::string where = fmt::format("{}.{}", record_, key);
  return list(key, out, [&](const nlohmann::json& element) -> Result<std::string> {
    if (!element.is_string()) {
      return fail(fmt::format("json: cannot read {} into an element of {} of type string",
                              kindName(element), where));
    }
    return element.get<std::string>();
  });
}

Result<void> RecordReader::finish() {
  // Fields read before the failure keep their new values, so a failed record may be half filled.
  if (error_) return std::unexpected(*error_);
  return {};
}

}  // namespace quorvane::json_reading
