#include "backend/binding.h"

#include <fmt/format.h>

#include <functional>
#include <map>

#include "backend/app.h"
#include "platform/json_reading.h"

namespace quorvane::backend {

namespace {

using Arguments = DecodedArguments&&;
using Runner = std::function<CallResult(App&, Arguments)>;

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

struct Operation {
  std::size_t arity;
  bool takesConfig;  // else every argument is a text
  Runner run;
};

const std::map<std::string, Operation, std::less<>>& table() {
  static const auto* const operations = new std::map<std::string, Operation, std::less<>>{
      {"StartAccountTask",
       {1, true,
        [](App& app, Arguments args) -> CallResult {
          return toJson(app.StartAccountTask(*args.config));
        }}},
      {"StopTask",
       {1, false,
        [](App& app, Arguments args) -> CallResult {
          return toJson(app.StopTask(args.texts[0]));
        }}},
      {"GetTaskStatus",
       {1, false,
        [](App& app, Arguments args) -> CallResult {
          return toJson(app.GetTaskStatus(args.texts[0]));
        }}},
      {"GetAllTasksStatus",
       {0, false,
        [](App& app, Arguments) -> CallResult { return toJson(app.GetAllTasksStatus()); }}},
      {"StopAllTasks",
       {0, false, [](App& app, Arguments) -> CallResult { return toJson(app.StopAllTasks()); }}},
      {"StartAutoClaiming",
       {1, true,
        [](App& app, Arguments args) -> CallResult {
          return toJson(app.StartAutoClaiming(*args.config));
        }}},
      {"StopAutoClaiming",
       {0, false,
        [](App& app, Arguments) -> CallResult { return toJson(app.StopAutoClaiming()); }}},
      {"GetAutoClaimStatus",
       {0, false,
        [](App& app, Arguments) -> CallResult { return toJson(app.GetAutoClaimStatus()); }}},
      {"GetTaskLabels",
       {2, false,
        [](App& app, Arguments args) -> CallResult {
          auto reply = app.GetTaskLabels(args.texts[0], args.texts[1]);
          if (!reply) return std::unexpected(reply.error().message);
          return std::move(*reply);
        }}},
      {"GetUserInfo",
       {1, false,
        [](App& app, Arguments args) -> CallResult {
          auto reply = app.GetUserInfo(args.texts[0]);
          if (!reply) return std::unexpected(reply.error().message);
          return std::move(*reply);
        }}},
      {"Greet",
       {1, false,
        [](App& app, Arguments args) -> CallResult {
          return nlohmann::json(app.Greet(args.texts[0]));
        }}},
  };
  return *operations;
}

}  // namespace

const std::vector<std::string>& Binding::operationNames() {
  static const auto* const names = [] {
    auto* list = new std::vector<std::string>;
    for (const auto& [name, operation] : table()) list->push_back(name);
    return list;
  }();
  return *names;
}

CallResult Binding::call(std::string_view operation, std::string_view arguments) const {
  auto parsed = json_reading::parseSingleValue(arguments);
  if (!parsed) {
    return reject(operation,
                  "arguments are not JSON: " + withoutQuotedInput(parsed.error().message));
  }
  return callWithJson(operation, *parsed);
}

CallResult Binding::callWithJson(std::string_view operation,
                                 const nlohmann::json& arguments) const {
  auto decoded = decode(operation, arguments);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  auto result = table().find(operation)->second.run(app_, std::move(*decoded));
  if (!result) return std::unexpected(validUtf8(std::move(result.error())));
  return result;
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
  if (op.takesConfig) {
    auto config = configArgument(operation, arguments);
    if (!config) return std::unexpected(std::move(config.error()));
    decoded.config = std::move(*config);
    return decoded;
  }
  for (std::size_t i = 0; i < op.arity; ++i) {
    auto text = textArgument(operation, arguments, i);
    if (!text) return std::unexpected(std::move(text.error()));
    decoded.texts.push_back(std::move(*text));
  }
  return decoded;
}

}  // namespace quorvane::backend
