// How each parameter type of a bound operation is read from its place in the call's argument
// array. One reader per type: an operation's signature picks them, so a rejection for a given
// kind of argument reads the same in every operation.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "backend/binding.h"
#include "backend/history/history_replies.h"
#include "claim/auto_claim_config.h"
#include "wire/page_schema.h"

namespace quorvane::backend {

// Specialised per parameter type with
//   static std::expected<T, std::string> read(std::string_view operation,
//                                            const nlohmann::json& arguments, std::size_t index);
//   static wire::PageType pageType();
//   static void note(DecodedArguments&, const T&);  what decode() reports of it
template <class T>
struct ArgumentReader;

// "<operation>: <why>", the form of every rejection.
std::string rejection(std::string_view operation, std::string_view why);

// Null reads as the empty text; any other kind but a string rejects the call.
template <>
struct ArgumentReader<std::string> {
  static std::expected<std::string, std::string> read(std::string_view operation,
                                                      const nlohmann::json& arguments,
                                                      std::size_t index);
  static wire::PageType pageType() { return wire::textType(); }
  static void note(DecodedArguments& decoded, const std::string& text) {
    decoded.texts.push_back(text);
  }
};

// A record read by `Read` (null reads as the record's zero value); its failure is quoted after
// the argument's place.
template <class Record, Result<Record> (*Read)(const nlohmann::json&)>
struct RecordArgumentReader {
  static std::expected<Record, std::string> read(std::string_view operation,
                                                 const nlohmann::json& arguments,
                                                 std::size_t index) {
    auto record = Read(arguments[index]);
    if (!record) {
      return std::unexpected(
          rejection(operation, fmt::format("argument {}: {}", index + 1, record.error().message)));
    }
    return std::move(*record);
  }
};

template <>
struct ArgumentReader<claim::AutoClaimConfig>
    : RecordArgumentReader<claim::AutoClaimConfig, claim::configFromJson> {
  static wire::PageType pageType() { return wire::Codec<claim::AutoClaimConfig>::pageType(); }
  static void note(DecodedArguments& decoded, const claim::AutoClaimConfig& config) {
    decoded.config = config;
  }
};

template <>
struct ArgumentReader<HistoryPageRequest>
    : RecordArgumentReader<HistoryPageRequest, historyPageRequestFromJson> {
  static wire::PageType pageType() { return wire::Codec<HistoryQueryFields>::pageType(); }
  static void note(DecodedArguments& decoded, const HistoryPageRequest& query) {
    decoded.historyQuery = query;
  }
};

template <>
struct ArgumentReader<HistoryFilter> : RecordArgumentReader<HistoryFilter, historyFilterFromJson> {
  static wire::PageType pageType() { return wire::Codec<HistoryFilterFields>::pageType(); }
  static void note(DecodedArguments& decoded, const HistoryFilter& filter) {
    decoded.historyFilter = filter;
  }
};

}  // namespace quorvane::backend
