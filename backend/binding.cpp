#include "backend/binding.h"

#include <fmt/format.h>

#include <functional>
#include <future>
#include <map>

#include "backend/app.h"
#include "backend/history/history_replies.h"
#include "platform/json_reading.h"

namespace quorvane::backend {

namespace {

using Arguments = DecodedArguments&&;
// Answers through `done`; the lookups answer later, from the loop.
using Runner = std::function<void(App&, Arguments, CallDone&&)>;

std::unexpected<std::string> reject(std::string_view operation, std::string_view why) {
  return std::unexpected(fmt::format("{}: {}", operation, why));
}

// Argument readers: null reads as the parameter's zero value, anything else
// of the wrong kind rejects the call.
std::expected<std::string, std::string> textArgument(std::string_view operation,
                                                     const nlohmann::json& args,
                                                     std::size_t index) {
  const auto& value = args[index];
  if (value.is_null()) return std::string{};
  if (!value.is_string()) {
    return reject(operation, fmt::format("argument {} must be a string, not {}", index + 1,
                                         json_reading::kindName(value)));
  }
  return value.get<std::string>();
}

std::expected<claim::AutoClaimConfig, std::string> configArgument(std::string_view operation,
                                                                  const nlohmann::json& args) {
  auto config = claim::configFromJson(args[0]);
  if (!config) return reject(operation, "argument 1: " + config.error().message);
  return std::move(*config);
}

// The parser's message quotes the input it last read, which may be a login
// cookie or bytes that are not UTF-8; the rejection keeps only why it failed.
std::string withoutQuotedInput(std::string message) {
  if (auto quote = message.find("; last read: "); quote != std::string::npos) {
    message.erase(quote);
  }
  return message;
}

// A failure may quote platform reply bytes that are not UTF-8; a rejection
// reaches the page as text, so bad sequences become U+FFFD. The JSON writer
// knows UTF-8: writing with replacement and reading back repairs the text.
std::string validUtf8(std::string text) {
  const auto repaired =
      nlohmann::json::parse(nlohmann::json(std::move(text))
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                            nullptr, /*allow_exceptions=*/false);
  return repaired.is_string() ? repaired.get<std::string>() : std::string();
}

// A lookup's failure reaches the page as its text only.
platform::Reply<nlohmann::json> lookupReply(CallDone done) {
  return [done = std::move(done)](Result<nlohmann::json> reply) mutable {
    if (!reply) return done(std::unexpected(std::move(reply.error().message)));
    done(std::move(*reply));
  };
}

// What an operation's arguments are read as.
enum class Takes {
  Texts,         // every argument is a text
  Config,        // one AutoClaimConfig
  HistoryQuery,  // one history query (a filter with paging)
  HistoryFilter,
};

struct Operation {
  std::size_t arity;
  Takes takes;
  Runner run;
};

template <class Record, class Read>
std::expected<Record, std::string> recordArgument(std::string_view operation,
                                                  const nlohmann::json& args, Read read) {
  auto record = read(args[0]);
  if (!record) return reject(operation, "argument 1: " + record.error().message);
  return std::move(*record);
}

const std::map<std::string, Operation, std::less<>>& table() {
  static const std::map<std::string, Operation, std::less<>> operations{
      {"StartAccountTask",
       {1, Takes::Config,
        [](App& app, Arguments args, CallDone&& done) {
          done(toJson(app.StartAccountTask(*args.config)));
        }}},
      {"StopTask",
       {1, Takes::Texts,
        [](App& app, Arguments args, CallDone&& done) {
          done(toJson(app.StopTask(args.texts[0])));
        }}},
      {"GetTaskStatus",
       {1, Takes::Texts,
        [](App& app, Arguments args, CallDone&& done) {
          done(toJson(app.GetTaskStatus(args.texts[0])));
        }}},
      {"GetAllTasksStatus",
       {0, Takes::Texts,
        [](App& app, Arguments, CallDone&& done) { done(toJson(app.GetAllTasksStatus())); }}},
      {"GetAllTasksHealth",
       {0, Takes::Texts,
        [](App& app, Arguments, CallDone&& done) { done(toJson(app.GetAllTasksHealth())); }}},
      {"StopAllTasks",
       {0, Takes::Texts,
        [](App& app, Arguments, CallDone&& done) { done(toJson(app.StopAllTasks())); }}},
      {"RemoveTask",
       {1, Takes::Texts,
        [](App& app, Arguments args, CallDone&& done) {
          done(toJson(app.RemoveTask(args.texts[0])));
        }}},
      {"StartAutoClaiming",
       {1, Takes::Config,
        [](App& app, Arguments args, CallDone&& done) {
          done(toJson(app.StartAutoClaiming(*args.config)));
        }}},
      {"StopAutoClaiming",
       {0, Takes::Texts,
        [](App& app, Arguments, CallDone&& done) { done(toJson(app.StopAutoClaiming())); }}},
      {"GetAutoClaimStatus",
       {0, Takes::Texts,
        [](App& app, Arguments, CallDone&& done) { done(toJson(app.GetAutoClaimStatus())); }}},
      {"GetTaskLabels",
       {2, Takes::Texts,
        [](App& app, Arguments args, CallDone&& done) {
          app.GetTaskLabels(args.texts[0], args.texts[1], lookupReply(std::move(done)));
        }}},
      {"GetUserInfo",
       {1, Takes::Texts,
        [](App& app, Arguments args, CallDone&& done) {
          app.GetUserInfo(args.texts[0], lookupReply(std::move(done)));
        }}},
      {"GetClaimHistory",
       {1, Takes::HistoryQuery,
        [](App& app, Arguments args, CallDone&& done) {
          done(toJson(app.GetClaimHistory(*args.historyQuery)));
        }}},
      {"GetClaimStats",
       {1, Takes::HistoryFilter,
        [](App& app, Arguments args, CallDone&& done) {
          done(toJson(app.GetClaimStats(*args.historyFilter)));
        }}},
      {"GetClaimHistoryFile",
       {0, Takes::Texts,
        [](App& app, Arguments, CallDone&& done) { done(toJson(app.GetClaimHistoryFile())); }}},
      {"ExportClaimHistory",
       {1, Takes::HistoryFilter,
        [](App& app, Arguments args, CallDone&& done) {
          done(toJson(app.ExportClaimHistory(*args.historyFilter)));
        }}},
      {"Greet",
       {1, Takes::Texts,
        [](App& app, Arguments args, CallDone&& done) {
          done(nlohmann::json(app.Greet(args.texts[0])));
        }}},
  };
  return operations;
}

}  // namespace

const std::vector<std::string>& Binding::operationNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& [name, operation] : table()) list.push_back(name);
    return list;
  }();
  return names;
}

void Binding::callAsync(std::string_view operation, std::string_view arguments,
                        CallDone done) const {
  auto parsed = json_reading::parseSingleValue(arguments);
  if (!parsed) {
    return done(
        reject(operation, "arguments are not JSON: " + withoutQuotedInput(parsed.error().message)));
  }
  callWithJsonAsync(operation, *parsed, std::move(done));
}

void Binding::callWithJsonAsync(std::string_view operation, const nlohmann::json& arguments,
                                CallDone done) const {
  auto decoded = decode(operation, arguments);
  if (!decoded) return done(std::unexpected(std::move(decoded.error())));
  table().find(operation)->second.run(
      app_, std::move(*decoded), [done = std::move(done)](CallResult result) mutable {
        if (!result) return done(std::unexpected(validUtf8(std::move(result.error()))));
        done(std::move(result));
      });
}

namespace {

// Waits for an answer that may come from another thread, or never (a lookup
// abandoned when App goes away).
template <class Start>
CallResult awaitOutcome(std::string_view operation, Start start) {
  std::promise<CallResult> promise;
  auto outcome = promise.get_future();
  // The callback alone owns the promise: dropped unrun, it breaks the promise
  // and the wait ends. A copy kept here would wait forever.
  start([promise = std::move(promise)](CallResult result) mutable {
    promise.set_value(std::move(result));
  });
  try {
    return outcome.get();
  } catch (const std::future_error&) {
    return reject(operation, "abandoned: the program is closing");
  }
}

}  // namespace

CallResult Binding::call(std::string_view operation, std::string_view arguments) const {
  return awaitOutcome(operation,
                      [&](CallDone done) { callAsync(operation, arguments, std::move(done)); });
}

CallResult Binding::callWithJson(std::string_view operation,
                                 const nlohmann::json& arguments) const {
  return awaitOutcome(
      operation, [&](CallDone done) { callWithJsonAsync(operation, arguments, std::move(done)); });
}

std::expected<DecodedArguments, std::string> Binding::decode(std::string_view operation,
                                                             const nlohmann::json& arguments) {
  auto entry = table().find(operation);
  if (entry == table().end())
    return std::unexpected(fmt::format("unknown operation \"{}\"", operation));
  if (!arguments.is_array()) return reject(operation, "arguments must be a JSON array");
  const Operation& op = entry->second;
  if (arguments.size() != op.arity) {
    return reject(operation, fmt::format("takes {} argument{}, got {}", op.arity,
                                         op.arity == 1 ? "" : "s", arguments.size()));
  }
  DecodedArguments decoded;
  switch (op.takes) {
    case Takes::Config: {
      auto config = configArgument(operation, arguments);
      if (!config) return std::unexpected(std::move(config.error()));
      decoded.config = std::move(*config);
      return decoded;
    }
    case Takes::HistoryQuery: {
      auto query =
          recordArgument<HistoryPageRequest>(operation, arguments, historyPageRequestFromJson);
      if (!query) return std::unexpected(std::move(query.error()));
      decoded.historyQuery = std::move(*query);
      return decoded;
    }
    case Takes::HistoryFilter: {
      auto filter = recordArgument<HistoryFilter>(operation, arguments, historyFilterFromJson);
      if (!filter) return std::unexpected(std::move(filter.error()));
      decoded.historyFilter = std::move(*filter);
      return decoded;
    }
    case Takes::Texts:
      break;
  }
  for (std::size_t i = 0; i < op.arity; ++i) {
    auto text = textArgument(operation, arguments, i);
    if (!text) return std::unexpected(std::move(text.error()));
    decoded.texts.push_back(std::move(*text));
  }
  return decoded;
}

}  // namespace quorvane::backend
