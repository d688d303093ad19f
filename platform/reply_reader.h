#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reply_failure.h"
#include "platform/reply_parse.h"

// Reads the declared fields of a platform reply, parsed by reply_parse.h, into records:
//  - a member matches a field by its exact key, else by the key ignoring ASCII letter case;
//    when several members match the same way, the last one counts; members no field declares
//    are skipped;
//  - a missing or null member leaves the field at its zero value; a null list element is a
//    zero element;
//  - kinds are strict: an integer field takes only an integer literal within int64 (never a
//    fraction or exponent, even one with an integral value), a text field only a string, a list
//    only an array (an absent list stays apart from an empty one), a record only an object or
//    null; anything else fails the whole read.
namespace quorvane::reply_reading {

// Reads the declared fields of one JSON object. The first failure sticks and later calls do
// nothing, so a record is read as one chain and checked once. `record` and every key must
// outlive the reader and its failure: they are the records' string literals.
class FieldReader {
 public:
  // `value` must be an object or null; anything else is a failure of `record`.
  FieldReader(Value value, std::string_view record);

  FieldReader& integer(std::string_view key, std::int64_t& out);
  FieldReader& text(std::string_view key, std::string& out);
  FieldReader& textList(std::string_view key, std::optional<std::vector<std::string>>& out);

  // `read` has the shape Read<T>(Value) and sees non-null elements.
  template <class T, class ReadElement>
  FieldReader& list(std::string_view key, std::optional<std::vector<T>>& out, ReadElement read) {
    auto member = field(key);
    if (!member) return *this;
    simdjson::dom::array array;
    if (member->get(array) != simdjson::SUCCESS) return wrongKind(key, *member, "list");
    std::vector<T> items;
    items.reserve(array.size());
    for (Value element : array) {
      if (element.is_null()) {
        items.emplace_back();
        continue;
      }
      auto item = read(element);
      if (!item) return failWith(std::move(item.error()));
      items.push_back(std::move(*item));
    }
    out = std::move(items);
    return *this;
  }

  // `read` has the shape Read<T>(Value) and sees a non-null value.
  template <class T, class ReadValue>
  FieldReader& record(std::string_view key, T& out, ReadValue read) {
    auto member = field(key);
    if (!member) return *this;
    auto value = read(*member);
    if (!value) return failWith(std::move(value.error()));
    out = std::move(*value);
    return *this;
  }

  Read<void> finish();

 private:
  // The member to read for `key`; nullopt when there is none, it is null, or an earlier field
  // already failed.
  std::optional<Value> field(std::string_view key) const;
  std::optional<Value> heldMember(std::string_view key) const;
  std::optional<Value> documentMember(std::string_view key) const;
  FieldReader& wrongKind(std::string_view key, Value value, std::string_view wanted);
  FieldReader& failWith(Failure failure);

  struct Member {
    std::string_view key;
    Value value;
  };
  // Records have a dozen members or so, read off the parsed document once so that each field
  // can look through them from the end; an object with more is looked through in the document.
  static constexpr std::size_t kHeldMembers = 16;

  std::optional<simdjson::dom::object> object_;  // nullopt for a null record
  std::array<Member, kHeldMembers> members_{};
  std::size_t memberCount_ = 0;
  bool membersHeld_ = false;
  std::string_view record_;
  std::optional<Failure> failure_;
};

// The JSON kind of a value as the error texts name it; the same names as json_reading::kindName.
std::string_view kindName(Value value);

// The value as a tree with every number a double, as a claim reply's `data` is held. Recurses
// once per level, which the parser's nesting cap bounds.
nlohmann::json toJsonWithDoubles(Value value);

}  // namespace quorvane::reply_reading
