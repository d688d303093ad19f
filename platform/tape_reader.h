#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/json_tape.h"

// Reads records from a tape with the same interface as json_reading::RecordReader, for the
// fast path: it succeeds only where the tree reader would produce the same record and gives
// up otherwise (a member found only by ignoring letter case, a repeated key, a wrong kind),
// leaving the tree reader to decide and to word any error.
namespace quorvane::json_tape {

class TapeReader {
 public:
  using Value = json_tape::Value;

  TapeReader(const Value& value, std::string_view record);

  TapeReader& integer(std::string_view key, std::int64_t& out);
  TapeReader& text(std::string_view key, std::string& out);
  TapeReader& textList(std::string_view key, std::optional<std::vector<std::string>>& out);

  template <class T, class Read>
  TapeReader& list(std::string_view key, std::optional<std::vector<T>>& out, Read read) {
    auto member = field(key);
    if (!member) return *this;
    if (member->kind() != Kind::Array) return giveUp();
    std::vector<T> items;
    const Tape& tape = *member->tape;
    for (std::uint32_t i = member->index + 1; i < member->token().next; i = tape.at(i).next) {
      if (tape.at(i).kind == Kind::Null) {
        items.emplace_back();
        continue;
      }
      auto item = read(Value{&tape, i});
      if (!item) return giveUp();
      items.push_back(std::move(*item));
    }
    out = std::move(items);
    return *this;
  }

  template <class T, class Read>
  TapeReader& record(std::string_view key, T& out, Read read) {
    auto member = field(key);
    if (!member) return *this;
    auto value = read(*member);
    if (!value) return giveUp();
    out = std::move(*value);
    return *this;
  }

  Result<void> finish() const;

 private:
  // The member to read for `key`; nullopt when there is none, it is null, or the reader
  // has given up.
  std::optional<Value> field(std::string_view key);
  TapeReader& giveUp();

  Value value_;
  bool gaveUp_ = false;
};

// The value as a tree with every number a double, as the tree reader's generic values are;
// nullopt where that cannot be done exactly the same way.
std::optional<nlohmann::json> toJsonWithDoubles(const Value& value);

}  // namespace quorvane::json_tape
