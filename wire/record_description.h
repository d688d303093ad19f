// One description per wire record: each field's JSON key, the member it holds and how its value
// travels. The same description writes the record, reads it back and tells the page's generated
// types what to expect, so a key is spelled once.
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "platform/json_reading.h"
#include "wire/page_schema.h"

namespace quorvane::wire {

// Specialised beside each record with:
//   static constexpr std::string_view pageName;  the page's type name, and the record's name in
//                                                 reading errors
//   static auto fields();                         a tuple of field(...) entries, in key order
// and optionally:
//   static constexpr StatusKeys statusKeys;       the reply's outcome pair, see below
//   static constexpr std::string_view doc;        the page type's comment
//   static constexpr bool pageMayLeaveOut;        every key optional on the page (a question
//                                                 the page asks, whose members all default)
template <class Record>
struct Described;

template <class T>
concept DescribedRecord = requires {
  Described<T>::fields();
};

// How a reply spells its outcome pair. Both spellings are on the wire: the account-task replies
// kept the lower-case keys the page first knew, the history and health replies were added
// keyed like their other members.
enum class StatusKeys {
  Lower,        // "success", "message"
  Capitalised,  // "Success", "Message"
};

enum class Presence {
  Always,       // written every time
  UnlessEmpty,  // left out while the value is empty
  ReadOnly,     // read from the page, never written back
};

// How one C++ value type travels. Each specialisation offers
//   static nlohmann::json write(const T&);
//   static void readField(json_reading::RecordReader&, std::string_view key, T&);
//   static Result<T> readValue(const nlohmann::json&, std::string_view where);  (non-null)
//   static PageType pageType();
template <class T>
struct Codec;

namespace detail {

inline Error wrongKind(std::string_view where, const nlohmann::json& value,
                       std::string_view wanted) {
  return Error{fmt::format("json: cannot read {} into {} of type {}", json_reading::kindName(value),
                           where, wanted),
               ErrorKind::Decode};
}

}  // namespace detail

template <>
struct Codec<std::string> {
  static nlohmann::json write(const std::string& value) { return value; }
  static void readField(json_reading::RecordReader& reader, std::string_view key,
                        std::string& out) {
    reader.text(key, out);
  }
  static Result<std::string> readValue(const nlohmann::json& value, std::string_view where) {
    if (!value.is_string()) return std::unexpected(detail::wrongKind(where, value, "string"));
    return value.get<std::string>();
  }
  static PageType pageType() { return textType(); }
};

template <>
struct Codec<std::int64_t> {
  static nlohmann::json write(std::int64_t value) { return value; }
  static void readField(json_reading::RecordReader& reader, std::string_view key,
                        std::int64_t& out) {
    reader.integer(key, out);
  }
  static Result<std::int64_t> readValue(const nlohmann::json& value, std::string_view where) {
    auto integer = json_reading::exactInteger(value);
    if (!integer) return std::unexpected(detail::wrongKind(where, value, "int64"));
    return *integer;
  }
  static PageType pageType() { return numberType(); }
};

template <>
struct Codec<double> {
  static nlohmann::json write(double value) { return value; }
  static void readField(json_reading::RecordReader& reader, std::string_view key, double& out) {
    reader.number(key, out);
  }
  static Result<double> readValue(const nlohmann::json& value, std::string_view where) {
    if (!value.is_number()) return std::unexpected(detail::wrongKind(where, value, "float64"));
    return value.get<double>();
  }
  static PageType pageType() { return numberType(); }
};

template <>
struct Codec<bool> {
  static nlohmann::json write(bool value) { return value; }
  static void readField(json_reading::RecordReader& reader, std::string_view key, bool& out) {
    reader.boolean(key, out);
  }
  static Result<bool> readValue(const nlohmann::json& value, std::string_view where) {
    if (!value.is_boolean()) return std::unexpected(detail::wrongKind(where, value, "bool"));
    return value.get<bool>();
  }
  static PageType pageType() { return booleanType(); }
};

// A value that may be null on the wire.
template <class T>
struct Codec<std::optional<T>> {
  static nlohmann::json write(const std::optional<T>& value) {
    return value ? Codec<T>::write(*value) : nlohmann::json(nullptr);
  }
  static void readField(json_reading::RecordReader& reader, std::string_view key,
                        std::optional<T>& out) {
    reader.record(key, out, [key](const nlohmann::json& value) -> Result<std::optional<T>> {
      auto read = Codec<T>::readValue(value, key);
      if (!read) return std::unexpected(std::move(read.error()));
      return std::optional<T>(std::move(*read));
    });
  }
  static Result<std::optional<T>> readValue(const nlohmann::json& value, std::string_view where) {
    auto read = Codec<T>::readValue(value, where);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::optional<T>(std::move(*read));
  }
  static PageType pageType() { return orNull(Codec<T>::pageType()); }
};

// A list, written as [] when empty, never null; absent and null read as empty.
template <class T>
struct Codec<std::vector<T>> {
  static nlohmann::json write(const std::vector<T>& values) {
    auto list = nlohmann::json::array();
    for (const T& value : values) list.push_back(Codec<T>::write(value));
    return list;
  }
  static void readField(json_reading::RecordReader& reader, std::string_view key,
                        std::vector<T>& out) {
    std::optional<std::vector<T>> read;
    if constexpr (std::same_as<T, std::string>) {
      reader.textList(key, read);
    } else {
      reader.list(key, read,
                  [key](const nlohmann::json& value) { return Codec<T>::readValue(value, key); });
    }
    if (read) out = std::move(*read);
  }
  static Result<std::vector<T>> readValue(const nlohmann::json& value, std::string_view where) {
    if (!value.is_array()) return std::unexpected(detail::wrongKind(where, value, "list"));
    std::vector<T> values;
    for (const auto& element : value) {
      if (element.is_null()) {
        values.emplace_back();
        continue;
      }
      auto read = Codec<T>::readValue(element, where);
      if (!read) return std::unexpected(std::move(read.error()));
      values.push_back(std::move(*read));
    }
    return values;
  }
  static PageType pageType() { return listOf(Codec<T>::pageType()); }
};

// One field: `access` is a member pointer, or a function from the record to the member (for a
// member held in a nested struct).
template <class Record, class Access>
struct Field {
  using Value = std::remove_cvref_t<std::invoke_result_t<const Access&, Record&>>;

  std::string_view key;
  Access access;
  Presence presence = Presence::Always;
  bool pageMayLack = false;
  const Words* words = nullptr;
  std::string_view doc = {};

  constexpr Field unlessEmpty() const {
    return with([](Field& f) { f.presence = Presence::UnlessEmpty; });
  }
  constexpr Field readOnly() const {
    return with([](Field& f) { f.presence = Presence::ReadOnly; });
  }
  // Always written, but the page also holds records without it (a kept task, a test's reply).
  constexpr Field pageOptional() const {
    return with([](Field& f) { f.pageMayLack = true; });
  }
  // A text that the page types as one of a closed set of words.
  constexpr Field oneOf(const Words& set) const {
    return with([&set](Field& f) { f.words = &set; });
  }
  constexpr Field explained(std::string_view text) const {
    return with([text](Field& f) { f.doc = text; });
  }

 private:
  template <class Change>
  constexpr Field with(Change change) const {
    Field copy = *this;
    change(copy);
    return copy;
  }
};

template <class Record, class Member>
constexpr Field<Record, Member Record::*> field(std::string_view key, Member Record::*member) {
  return {.key = key, .access = member};
}

template <class Record, class Access>
constexpr Field<Record, Access> fieldAt(std::string_view key, Access access) {
  return {.key = key, .access = access};
}

namespace detail {

template <class Record>
auto statusFields() {
  if constexpr (requires { Described<Record>::statusKeys; }) {
    constexpr bool lower = Described<Record>::statusKeys == StatusKeys::Lower;
    return std::tuple(field(lower ? "success" : "Success", &Record::Success),
                      field(lower ? "message" : "Message", &Record::Message));
  } else {
    return std::tuple();
  }
}

template <class Record>
auto allFields() {
  return std::tuple_cat(statusFields<Record>(), Described<Record>::fields());
}

template <class Record, class F>
void writeField(const F& f, const Record& record, nlohmann::json& out) {
  if (f.presence == Presence::ReadOnly) return;
  const auto& value = std::invoke(f.access, record);
  if constexpr (requires { value.empty(); }) {
    if (f.presence == Presence::UnlessEmpty && value.empty()) return;
  }
  out[std::string(f.key)] = Codec<typename F::Value>::write(value);
}

template <class Record>
constexpr bool pageMayLeaveOut() {
  if constexpr (requires { Described<Record>::pageMayLeaveOut; }) {
    return Described<Record>::pageMayLeaveOut;
  } else {
    return false;
  }
}

template <class Record>
constexpr std::string_view recordDoc() {
  if constexpr (requires { Described<Record>::doc; }) {
    return Described<Record>::doc;
  } else {
    return {};
  }
}

}  // namespace detail

template <DescribedRecord Record>
nlohmann::json write(const Record& record) {
  auto out = nlohmann::json::object();
  std::apply([&](const auto&... f) { (detail::writeField(f, record, out), ...); },
             detail::allFields<Record>());
  return out;
}

// By the argument reading rules (json_reading.h): exact key, else ignoring case; null or missing
// leaves the member's default; strict kinds. Fields the record only writes are read too, so
// whatever a reply carried comes back.
template <DescribedRecord Record>
Result<Record> read(const nlohmann::json& value) {
  Record record;
  json_reading::RecordReader reader(value, Described<Record>::pageName);
  std::apply(
      [&](const auto&... f) {
        (Codec<typename std::remove_cvref_t<decltype(f)>::Value>::readField(
             reader, f.key, std::invoke(f.access, record)),
         ...);
      },
      detail::allFields<Record>());
  if (auto done = reader.finish(); !done) return std::unexpected(std::move(done.error()));
  return record;
}

template <DescribedRecord Record>
const RecordSchema& schemaOf() {
  static const RecordSchema schema = [] {
    RecordSchema out{.pageName = Described<Record>::pageName, .doc = detail::recordDoc<Record>()};
    std::apply(
        [&](const auto&... f) {
          (out.fields.push_back(FieldSchema{
               .key = f.key,
               .type = f.words != nullptr
                           ? wordsType(*f.words)
                           : Codec<typename std::remove_cvref_t<decltype(f)>::Value>::pageType(),
               .optional = f.presence != Presence::Always || f.pageMayLack ||
                           detail::pageMayLeaveOut<Record>(),
               .doc = f.doc}),
           ...);
        },
        detail::allFields<Record>());
    return out;
  }();
  return schema;
}

// A described record nested in another travels as its own object.
template <DescribedRecord Record>
struct Codec<Record> {
  static nlohmann::json write(const Record& record) { return wire::write(record); }
  static void readField(json_reading::RecordReader& reader, std::string_view key, Record& out) {
    reader.record(key, out, [](const nlohmann::json& value) { return wire::read<Record>(value); });
  }
  static Result<Record> readValue(const nlohmann::json& value, std::string_view) {
    return wire::read<Record>(value);
  }
  static PageType pageType() { return recordType(&schemaOf<Record>); }
};

}  // namespace quorvane::wire
