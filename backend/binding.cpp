#include "backend/binding.h"

#include <fmt/format.h>

#include <functional>
#include <map>

#include "backend/app.h"
#include "platform/json_reading.h"

namespace quorvane::backend {

namespace {

using Arguments = const nlohmann::json&;
using Handler = std::function<CallResult(App&, Arguments)>;

std::unexpected<std::string> reject(std::string_view operation, std::string_view why) {
  return std::unexpected(fmt::format("{}: {}", operation, why));
}

// Argument readers: null reads as the parameter's zero value, anything else
// of the wrong kind rejects the call.
std::expected<std::string, std::string> textArgument(std::string_view operation, Arguments args,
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
                                                                  Arguments args) {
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

struct Operation {
  std::size_t arity;
  Handler handler;
};

const std::map<std::string, Operation, std::less<>>& table() {
  static const auto* const operations = new std::map<std::string, Operation, std::less<>>{
      {"StartAccountTask",
       {1,
        [](App& app, Arguments args) -> CallResult {
          auto config = configArgument("StartAccountTask", args);
          if (!config) return std::unexpected(config.error());
          return toJson(app.StartAccountTask(*config));
        }}},
      {"StopTask",
       {1,
        [](App& app, Arguments args) -> CallResult {
          auto id = textArgument("StopTask", args, 0);
          if (!id) return std::unexpected(id.error());
          return toJson(app.StopTask(*id));
        }}},
      {"GetTaskStatus",
       {1,
        [](App& app, Arguments args) -> CallResult {
          auto id = textArgument("GetTaskStatus", args, 0);
          if (!id) return std::unexpected(id.error());
          return toJson(app.GetTaskStatus(*id));
        }}},
      {"GetAllTasksStatus",
       {0, [](App& app, Arguments) -> CallResult { return toJson(app.GetAllTasksStatus()); }}},
      {"StopAllTasks",
       {0, [](App& app, Arguments) -> CallResult { return toJson(app.StopAllTasks()); }}},
      {"StartAutoClaiming",
       {1,
        [](App& app, Arguments args) -> CallResult {
          auto config = configArgument("StartAutoClaiming", args);
          if (!config) return std::unexpected(config.error());
          return toJson(app.StartAutoClaiming(*config));
        }}},
      {"StopAutoClaiming",
       {0, [](App& app, Arguments) -> CallResult { return toJson(app.StopAutoClaiming()); }}},
      {"GetAutoClaimStatus",
       {0, [](App& app, Arguments) -> CallResult { return toJson(app.GetAutoClaimStatus()); }}},
      {"GetTaskLabels",
       {2,
        [](App& app, Arguments args) -> CallResult {
          auto taskType = textArgument("GetTaskLabels", args, 0);
          if (!taskType) return std::unexpected(taskType.error());
          auto cookie = textArgument("GetTaskLabels", args, 1);
          if (!cookie) return std::unexpected(cookie.error());
          auto reply = app.GetTaskLabels(*taskType, *cookie);
          if (!reply) return std::unexpected(reply.error().message);
          return std::move(*reply);
        }}},
      {"GetUserInfo",
       {1,
        [](App& app, Arguments args) -> CallResult {
          auto cookie = textArgument("GetUserInfo", args, 0);
          if (!cookie) return std::unexpected(cookie.error());
          auto reply = app.GetUserInfo(*cookie);
          if (!reply) return std::unexpected(reply.error().message);
          return std::move(*reply);
        }}},
      {"Greet",
       {1,
        [](App& app, Arguments args) -> CallResult {
          auto name = textArgument("Greet", args, 0);
          if (!name) return std::unexpected(name.error());
          return nlohmann::json(app.Greet(*name));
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
  auto entry = table().find(operation);
  if (entry == table().end())
    return std::unexpected(fmt::format("unknown operation \"{}\"", operation));
  if (!arguments.is_array()) return reject(operation, "arguments must be a JSON array");
  const Operation& op = entry->second;
  if (arguments.size() != op.arity) {
    return reject(operation, fmt::format("takes {} argument{}, got {}", op.arity,
                                         op.arity == 1 ? "" : "s", arguments.size()));
  }
  return op.handler(app_, arguments);
}

}  // namespace quorvane::backend
