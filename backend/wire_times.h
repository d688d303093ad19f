// Times on the wire: moments as RFC 3339 local texts, durations as milliseconds.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "wire/record_description.h"

namespace quorvane::backend {

// RFC 3339 in local time with the zone offset ("Z" for UTC), up to nine
// fraction digits with trailing zeros dropped, none when the fraction is zero.
std::string rfc3339Local(std::chrono::system_clock::time_point when);
// Reads what rfc3339Local writes (any offset, "Z" or "z"); nullopt for anything else.
std::optional<std::chrono::system_clock::time_point> readRfc3339(std::string_view text);

}  // namespace quorvane::backend

namespace quorvane::wire {

template <>
struct Codec<std::chrono::system_clock::time_point> {
  using Value = std::chrono::system_clock::time_point;
  static nlohmann::json write(Value when) { return backend::rfc3339Local(when); }
  static Result<Value> readValue(const nlohmann::json& value, std::string_view where) {
    auto text = Codec<std::string>::readValue(value, where);
    if (!text) return std::unexpected(std::move(text.error()));
    auto when = backend::readRfc3339(*text);
    if (!when) {
      return fail(ErrorKind::Decode, fmt::format("{} is not an RFC 3339 time", where));
    }
    return *when;
  }
  static void readField(json_reading::RecordReader& reader, std::string_view key, Value& out) {
    reader.record(key, out, [key](const nlohmann::json& value) { return readValue(value, key); });
  }
  static PageType pageType() { return textType(); }
};

// A measured span, as fractional milliseconds to the microsecond.
template <>
struct Codec<std::chrono::microseconds> {
  using Value = std::chrono::microseconds;
  static nlohmann::json write(Value span) { return static_cast<double>(span.count()) / 1000.0; }
  static Result<Value> readValue(const nlohmann::json& value, std::string_view where) {
    auto millis = Codec<double>::readValue(value, where);
    if (!millis) return std::unexpected(std::move(millis.error()));
    return std::chrono::duration_cast<Value>(std::chrono::duration<double, std::milli>(*millis) +
                                             std::chrono::nanoseconds(500));
  }
  static void readField(json_reading::RecordReader& reader, std::string_view key, Value& out) {
    reader.record(key, out, [key](const nlohmann::json& value) { return readValue(value, key); });
  }
  static PageType pageType() { return numberType(); }
};

}  // namespace quorvane::wire
