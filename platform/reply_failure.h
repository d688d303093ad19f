#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Why a platform reply could not be read, kept as fields rather than as text: the decoders
// word every failure in one place (records.cpp), so that what a caller sees is decided there.
namespace quorvane::reply_reading {

struct Failure {
  enum class Kind {
    NotJson,             // the body is not exactly one JSON value
    TooDeep,             // arrays and objects nested deeper than json_reading::kMaxNesting
    RecordOfWrongKind,   // a record read from something other than an object or null
    FieldOfWrongKind,    // a declared field holds a value of another kind
    ElementOfWrongKind,  // an element of a text list is not a string
  };

  Kind kind = Kind::NotJson;
  // The declared names: string literals of the records' readers, never text of the reply.
  std::string_view record;
  std::string_view key;
  // The JSON kind met (kindName) and the type the field wanted.
  std::string_view found;
  std::string_view wanted;
  // NotJson: why, where (a byte offset into the body, when known) and the little text read just
  // before the fault (bounded, valid UTF-8), when it helps to see it.
  std::string reason;
  std::optional<std::size_t> offset;
  std::optional<std::string> lastRead;

  static Failure notJson(std::string reason) {
    Failure failure;
    failure.reason = std::move(reason);
    return failure;
  }

  static Failure tooDeep() {
    Failure failure;
    failure.kind = Kind::TooDeep;
    return failure;
  }

  static Failure recordOfWrongKind(std::string_view record, std::string_view found) {
    Failure failure;
    failure.kind = Kind::RecordOfWrongKind;
    failure.record = record;
    failure.found = found;
    return failure;
  }

  // FieldOfWrongKind or ElementOfWrongKind.
  static Failure memberOfWrongKind(Kind kind, std::string_view record, std::string_view key,
                                   std::string_view found, std::string_view wanted) {
    Failure failure;
    failure.kind = kind;
    failure.record = record;
    failure.key = key;
    failure.found = found;
    failure.wanted = wanted;
    return failure;
  }
};

template <class T>
using Read = std::expected<T, Failure>;

}  // namespace quorvane::reply_reading
