#include "backend/binding.h"

#include <fmt/format.h>

#include <functional>
#include <future>
#include <map>

#include "backend/expose.h"
#include "backend/platform_reply_shapes.h"
#include "platform/json_reading.h"

namespace quorvane::backend {

std::string rejection(std::string_view operation, std::string_view why) {
  return fmt::format("{}: {}", operation, why);
}

std::expected<std::string, std::string> ArgumentReader<std::string>::read(
    std::string_view operation, const nlohmann::json& arguments, std::size_t index) {
  const auto& value = arguments[index];
  if (value.is_null()) return std::string{};
  if (!value.is_string()) {
    return std::unexpected(
        rejection(operation, fmt::format("argument {} must be a string, not {}", index + 1,
                                         json_reading::kindName(value))));
  }
  return value.get<std::string>();
}

namespace {

std::unexpected<std::string> reject(std::string_view operation, std::string_view why) {
  return std::unexpected(rejection(operation, why));
}

// The parser's message quotes the input it last read, which may be a login
// cookie or bytes that are not UTF-8; the rejection keeps only why it failed.
std::string withoutQuotedInput(std::string message) {
  // Cuts from the marker to the end of the message; a message without the marker passes through
  // whole. The marker must match the JSON library's wording exactly, or the quoted input stays in.
  if (auto quote = message.find("; last read: "); quote != std::string::npos) {
    message.erase(quote);
  }
  return message;
}

// A failure may quote platform reply bytes that are not UTF-8; a rejection
// reaches the page as text, so bad sequences become U+FFFD. The JSON writer
// knows UTF-8: writing with replacement and reading back repairs the text.
std::string validUtf8(std::string text) {
  // With exceptions off, a failed parse yields a discarded value instead of throwing. That value
  // is not a string, so the return below falls back to an empty text.
  const auto repaired =
      nlohmann::json::parse(nlohmann::json(std::move(text))
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                            nullptr, /*allow_exceptions=*/false);
  return repaired.is_string() ? repaired.get<std::string>() : std::string();
}

// Every bound operation: adding one here is all the binding, the bridges and the page's
// generated interface need.
const std::map<std::string, BoundOperation, std::less<>>& table() {
  static const auto operations = [] {
    std::map<std::string, BoundOperation, std::less<>> byName;
    for (const BoundOperation& bound : std::initializer_list<BoundOperation>{
             expose("StartAccountTask", &App::StartAccountTask, "config"),
             expose("StopTask", &App::StopTask, "taskId"),
             expose("GetTaskStatus", &App::GetTaskStatus, "taskId").notCalledByPage(),
             expose("GetAllTasksStatus", &App::GetAllTasksStatus),
             expose("GetAllTasksHealth", &App::GetAllTasksHealth),
             expose("StopAllTasks", &App::StopAllTasks),
             expose("RemoveTask", &App::RemoveTask, "taskId"),
             expose("StartAutoClaiming", &App::StartAutoClaiming, "config").notCalledByPage(),
             expose("StopAutoClaiming", &App::StopAutoClaiming).notCalledByPage(),
             expose("GetAutoClaimStatus", &App::GetAutoClaimStatus).notCalledByPage(),
             expose("GetTaskLabels", &App::GetTaskLabels, "taskType", "cookie")
                 .passingOn(wire::recordType(&labelReplyShape)),
             expose("GetUserInfo", &App::GetUserInfo, "cookie")
                 .passingOn(wire::recordType(&userInfoReplyShape)),
             expose("GetClaimHistory", &App::GetClaimHistory, "query"),
             expose("GetClaimStats", &App::GetClaimStats, "filter"),
             expose("GetClaimHistoryFile", &App::GetClaimHistoryFile),
             expose("ExportClaimHistory", &App::ExportClaimHistory, "filter"),
             expose("Greet", &App::Greet, "name").notCalledByPage(),
         }) {
      const std::string name(bound.contract.name);
      byName.emplace(name, bound);
    }
    return byName;
  }();
  return operations;
}

// The checks every call passes before its own arguments are read: a known
// operation, an array, the operation's arity.
std::expected<const BoundOperation*, std::string> checkCall(std::string_view operation,
                                                            const nlohmann::json& arguments) {
  auto entry = table().find(operation);
  if (entry == table().end()) {
    return std::unexpected(fmt::format("unknown operation \"{}\"", operation));
  }
  if (!arguments.is_array()) return reject(operation, "arguments must be a JSON array");
  const std::size_t arity = entry->second.contract.parameters.size();
  if (arguments.size() != arity) {
    return reject(operation, fmt::format("takes {} argument{}, got {}", arity,
                                         arity == 1 ? "" : "s", arguments.size()));
  }
  return &entry->second;
}

}  // namespace

// Derived from the table, so a new row shows up here by itself. The map's ordering makes the list
// alphabetical, from "ExportClaimHistory" to "StopTask".
const std::vector<std::string>& Binding::operationNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& [name, operation] : table()) list.push_back(name);
    return list;
  }();
  return names;
}

const std::vector<OperationContract>& Binding::contract() {
  static const std::vector<OperationContract> operations = [] {
    std::vector<OperationContract> list;
    for (const auto& [name, operation] : table()) list.push_back(operation.contract);
    return list;
  }();
  return operations;
}

void Binding::callAsync(std::string_view operation, std::string_view arguments,
                        CallDone done) const {
  auto parsed = json_reading::parseSingleValue(arguments);
  if (!parsed) {
    // Parsing comes before the name lookup, so broken JSON for an unknown operation is reported as
    // broken JSON.
    return done(
        reject(operation, "arguments are not JSON: " + withoutQuotedInput(parsed.error().message)));
  }
  callWithJsonAsync(operation, *parsed, std::move(done));
}

void Binding::callWithJsonAsync(std::string_view operation, const nlohmann::json& arguments,
                                CallDone done) const {
  auto bound = checkCall(operation, arguments);
  if (!bound) return done(std::unexpected(std::move(bound.error())));
  auto call = (*bound)->prepare(arguments);
  if (!call) return done(std::unexpected(std::move(call.error())));
  (*call)(app_, [done = std::move(done)](CallResult result) mutable {
    if (!result) return done(std::unexpected(validUtf8(std::move(result.error()))));
    done(std::move(result));
  });
}

namespace {

// Waits for an answer that may come from another thread, or never (a lookup
// abandoned when App goes away).
template <class Start>
CallResult awaitOutcome(std::string_view operation, Start start) {
  // For operations that answer at once the promise is already fulfilled when `start` returns, and
  // get() does not wait. For a lookup it blocks until the engine's loop answers, which is why
  // calling this on that loop's thread would deadlock.
  std::promise<CallResult> promise;
  auto outcome = promise.get_future();
  // The callback alone owns the promise: dropped unrun, it breaks the promise
  // and the wait ends. A copy kept here would wait forever.
  start([promise = std::move(promise)](CallResult result) mutable {
    // A promise takes one value; a second call of the callback would throw here.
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
  // Capturing by reference is sound because awaitOutcome runs this lambda before it returns, while
  // the parameters are still alive.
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
  auto bound = checkCall(operation, arguments);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return (*bound)->inspect(arguments);
}

}  // namespace quorvane::backend
