// What the page's TypeScript says of a record: the generated wire types and shape checks are
// written from these, so the page and the backend read one description.
#pragma once

#include <string_view>
#include <vector>

namespace quorvane::wire {

struct RecordSchema;

// A closed set of words the page names as a union type ('claimed' | 'refused' | ...).
struct Words {
  std::string_view pageName;
  std::string_view doc = {};
  std::vector<std::string_view> words = {};
};

struct PageType {
  enum class Is { Text, Number, Boolean, Unknown, Record, List, Words };
  Is is = Is::Unknown;
  // Record: its description, reached through a function so records may nest before they are
  // complete.
  const RecordSchema& (*record)() = nullptr;
  const Words* words = nullptr;        // Words: the set; the shape check still sees a text
  std::vector<PageType> element = {};  // List: exactly one, the element's type
  bool nullable = false;
};

struct FieldSchema {
  std::string_view key;
  PageType type;
  bool optional = false;  // the page's type lets the key be missing
  std::string_view doc = {};
};

struct RecordSchema {
  std::string_view pageName;
  std::string_view doc = {};
  std::vector<FieldSchema> fields = {};
};

inline PageType textType() {
  return {.is = PageType::Is::Text};
}
inline PageType numberType() {
  return {.is = PageType::Is::Number};
}
inline PageType booleanType() {
  return {.is = PageType::Is::Boolean};
}
inline PageType unknownType() {
  return {.is = PageType::Is::Unknown};
}
inline PageType recordType(const RecordSchema& (*record)()) {
  return {.is = PageType::Is::Record, .record = record};
}
inline PageType listOf(PageType element) {
  return {.is = PageType::Is::List, .element = {std::move(element)}};
}
inline PageType wordsType(const Words& words) {
  return {.is = PageType::Is::Words, .words = &words};
}
inline PageType orNull(PageType type) {
  type.nullable = true;
  return type;
}

}  // namespace quorvane::wire
