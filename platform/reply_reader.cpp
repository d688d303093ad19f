/*
 * Copies the members of a parsed reply object into a record's typed fields, and turns free-form
 * values into a JSON tree. The constructor settles what is searched: nothing for null, a small
 * array of members, or the document itself. Each typed read then goes through field(), checks the
 * kind, and either writes its output or stores a failure that makes later lookups come back empty.
 * finish() ends the chain by handing that failure over, so outputs count only after it succeeds.
 */
#include "platform/reply_reader.h"

#include "platform/json_reading.h"

namespace quorvane::reply_reading {

using simdjson::dom::element_type;

// A null value leaves object_ empty without a failure, so every lookup finds nothing and finish()
// succeeds.
FieldReader::FieldReader(Value value, std::string_view record) : record_(record) {
  if (value.is_null()) return;
  simdjson::dom::object object;
  if (value.get(object) != simdjson::SUCCESS) {
    failure_ = Failure::recordOfWrongKind(record_, kindName(value));
    return;
  }
  object_ = object;
  for (auto member : object) {
    // Tested before storing, so an object of exactly 16 members is held whole; a 17th returns with
    // membersHeld_ still false, which sends lookups to the document.
    if (memberCount_ == kHeldMembers) return;
    members_[memberCount_++] = Member{member.key, member.value};
  }
  membersHeld_ = true;
}

std::optional<Value> FieldReader::field(std::string_view key) const {
  if (failure_ || !object_) return std::nullopt;
  std::optional<Value> found = membersHeld_ ? heldMember(key) : documentMember(key);
  // Null is judged after the choice of member: with "ERRNO":3 and "errno":null the exact key wins
  // and the field stays untouched, without falling back to 3.
  if (!found || found->is_null()) return std::nullopt;
  return found;
}

// From the end, the last exact key is the first met, mostly after a few members: a record's
// fields are declared in about the order the platform writes them.
std::optional<Value> FieldReader::heldMember(std::string_view key) const {
  for (std::size_t i = memberCount_; i-- > 0;) {
    if (members_[i].key == key) return members_[i].value;
  }
  // A separate pass, so that a key differing in case cannot beat an exact one standing earlier in
  // the object.
  for (std::size_t i = memberCount_; i-- > 0;) {
    if (json_reading::equalIgnoringCase(members_[i].key, key)) return members_[i].value;
  }
  return std::nullopt;
}

// The same choice in one pass through the document, which can only be walked forwards.
std::optional<Value> FieldReader::documentMember(std::string_view key) const {
  std::optional<Value> exact;
  std::optional<Value> folded;
  for (auto member : *object_) {
    if (member.key == key) {
      exact = member.value;
    } else if (!exact && json_reading::equalIgnoringCase(member.key, key)) {
      // For ERRNO:3, errno:4, ErrNo:5 this holds 3, then exact becomes 4 and ErrNo is passed over,
      // giving 4.
      folded = member.value;
    }
  }
  return exact ? exact : folded;
}

FieldReader& FieldReader::wrongKind(std::string_view key, Value value, std::string_view wanted) {
  return failWith(Failure::memberOfWrongKind(Failure::Kind::FieldOfWrongKind, record_, key,
                                             kindName(value), wanted));
}

FieldReader& FieldReader::failWith(Failure failure) {
  // Reached only while no failure is stored, since field() returns nothing after one; that keeps
  // the first failure.
  failure_ = std::move(failure);
  return *this;
}

FieldReader& FieldReader::integer(std::string_view key, std::int64_t& out) {
  auto member = field(key);
  if (!member) return *this;
  // The parser keeps integer literals within int64 as such; larger ones are unsigned and
  // fractions or exponents doubles, and none of those is an exact int64.
  if (member->type() != element_type::INT64) return wrongKind(key, *member, "int64");
  // Skips the error check, which the type test above makes unnecessary.
  out = member->get_int64().value_unsafe();
  return *this;
}

FieldReader& FieldReader::text(std::string_view key, std::string& out) {
  auto member = field(key);
  if (!member) return *this;
  std::string_view text;
  if (member->get(text) != simdjson::SUCCESS) return wrongKind(key, *member, "string");
  out.assign(text);
  return *this;
}

FieldReader& FieldReader::textList(std::string_view key,
                                   std::optional<std::vector<std::string>>& out) {
  // list() turns null elements into empty strings itself, so this sees only the others.
  return list(key, out, [&](Value element) -> Read<std::string> {
    std::string_view text;
    if (element.get(text) != simdjson::SUCCESS) {
      return std::unexpected(Failure::memberOfWrongKind(Failure::Kind::ElementOfWrongKind, record_,
                                                        key, kindName(element), "string"));
    }
    return std::string(text);
  });
}

Read<void> FieldReader::finish() {
  // Moves the failure out, so call this once, last.
  if (failure_) return std::unexpected(std::move(*failure_));
  return {};
}

std::string_view kindName(Value value) {
  switch (value.type()) {
    case element_type::NULL_VALUE:
      return "null";
    case element_type::OBJECT:
      return "object";
    case element_type::ARRAY:
      return "array";
    case element_type::STRING:
      return "string";
    case element_type::BOOL:
      return "boolean";
    case element_type::INT64:
    case element_type::UINT64:
      return "integer number";
    case element_type::DOUBLE:
      return "number";
  }
  return "value";
}

nlohmann::json toJsonWithDoubles(Value value) {
  if (simdjson::dom::array array; value.get(array) == simdjson::SUCCESS) {
    // Made an array explicitly, because a default json value is null and an empty list would be
    // lost.
    auto out = nlohmann::json::array();
    for (Value element : array) out.push_back(toJsonWithDoubles(element));
    return out;
  }
  if (simdjson::dom::object object; value.get(object) == simdjson::SUCCESS) {
    auto out = nlohmann::json::object();
    // A repeated key keeps its last value.
    for (auto member : object) out[std::string(member.key)] = toJsonWithDoubles(member.value);
    return out;
  }
  switch (value.type()) {
    case element_type::BOOL:
      return value.get_bool().value_unsafe();
    case element_type::INT64:
      // Rounds beyond 2^53: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(value.get_int64().value_unsafe());
    case element_type::UINT64:
      return static_cast<double>(value.get_uint64().value_unsafe());
    case element_type::DOUBLE:
      return value.get_double().value_unsafe();
    case element_type::STRING:
      return std::string(value.get_string().value_unsafe());
    default:
      return nullptr;
  }
}

}  // namespace quorvane::reply_reading
