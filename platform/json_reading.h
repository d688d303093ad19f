#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// Reading JSON held as a tree (nlohmann-json) into records: the page's arguments and the
// claimer's configuration. Platform replies are not read here but by reply_reader.h, under the
// same rules:
//  - the text holds exactly one JSON value, white space around it allowed;
//  - a member matches a field by its exact key, else by the key ignoring letter case;
//    members no field declares are skipped;
//  - a missing or null member leaves the field at its zero value;
//  - kinds are strict: an integer field takes only an integer literal within int64
//    (never read through a double), a text field only a string, a list only an
//    array, a record only an object; anything else fails the whole read.
namespace quorvane::json_reading {

// Deepest nesting of arrays and objects any JSON text may have, the platform's replies included:
// copying, converting and writing a tree recurse once per level, and a text nested some ten
// thousand levels deep (a few dozen kilobytes) would overflow a claim worker's stack.
inline constexpr std::size_t kMaxNesting = 512;

Result<nlohmann::json> parseSingleValue(std::string_view text);

// Keys match ignoring ASCII letter case only.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The member that a field declared as `key` reads, or nullptr.
const nlohmann::json* findMember(const nlohmann::json& object, std::string_view key);

// Reads the declared fields of one JSON object. The first failure sticks and
// later calls do nothing, so a record is read as one chain and checked once.
class RecordReader {
 public:
  using Value = nlohmann::json;

  // `value` must be an object or null; anything else is a failure of `record`.
  RecordReader(const nlohmann::json& value, std::string_view record);

  RecordReader& integer(std::string_view key, std::int64_t& out);
  RecordReader& number(std::string_view key, double& out);
  RecordReader& text(std::string_view key, std::string& out);
  RecordReader& boolean(std::string_view key, bool& out);
  RecordReader& textList(std::string_view key, std::optional<std::vector<std::string>>& out);

  // `read` has the shape Result<T>(const nlohmann::json&) and sees non-null elements.
  template <class T, class Read>
  RecordReader& list(std::string_view key, std::optional<std::vector<T>>& out, Read read) {
    const nlohmann::json* member = field(key);
    if (member == nullptr) return *this;
    if (!member->is_array()) return wrongKind(key, *member, "list");
    std::vector<T> items;
    items.reserve(member->size());
    for (const auto& element : *member) {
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

  template <class T, class Read>
  RecordReader& record(std::string_view key, T& out, Read read) {
    const nlohmann::json* member = field(key);
    if (member == nullptr) return *this;
    auto value = read(*member);
    if (!value) return failWith(std::move(value.error()));
    out = std::move(*value);
    return *this;
  }

  Result<void> finish();

 private:
  // The member to read for `key`, or nullptr when there is none, it is null,
  // or an earlier field already failed.
  const nlohmann::json* field(std::string_view key);
  RecordReader& wrongKind(std::string_view key, const nlohmann::json& value,
                          std::string_view wanted);
  RecordReader& failWith(Error error);

  const nlohmann::json& value_;
  std::string record_;
  std::optional<Error> error_;
};

// The JSON kind of a value as the error texts name it.
std::string_view kindName(const nlohmann::json& value);

// Copies a value with every number turned into a double.
nlohmann::json numbersAsDoubles(const nlohmann::json& value);

// Reads an integer member by the strict rule; exposed for maps of loosely kinded
// values: nullopt when `value` is not an integer literal within int64.
std::optional<std::int64_t> exactInteger(const nlohmann::json& value);

}  // namespace quorvane::json_reading
