#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/history/history_entry.h"
#include "claim/auto_claim_config.h"
#include "wire/page_schema.h"

namespace quorvane::backend {

class App;

// A call's outcome: the reply as JSON, or the text the call is rejected with.
using CallResult = std::expected<nlohmann::json, std::string>;
// Receives a call's outcome, exactly once; on the caller's thread for every
// operation but the two lookups, whose outcome comes from the engine's loop.
// Dropped unrun when the App is destroyed before a lookup ends.
using CallDone = std::move_only_function<void(CallResult)>;

// What decode() reports of a call's arguments once read: the texts in order, and
// the record an operation takes (a configuration, a history query or a filter).
struct DecodedArguments {
  std::vector<std::string> texts;
  std::optional<claim::AutoClaimConfig> config;
  std::optional<HistoryPageRequest> historyQuery;
  std::optional<HistoryFilter> historyFilter;
};

// What the page sees of one bound operation: the page's interface and its
// generated types are written from these.
struct OperationContract {
  struct Parameter {
    std::string_view pageName;
    wire::PageType type = {};
  };
  std::string_view name;
  std::vector<Parameter> parameters = {};
  wire::PageType reply = {};
  bool answersLater = false;  // a lookup: answered from the engine's loop
  bool calledByPage = true;   // else bound for other callers only, and not in the page's interface
};

// The one place that turns a call by name with JSON arguments into an App
// operation and its reply. Used by every shell (the window, the developer
// bridge server).
class Binding {
 public:
  explicit Binding(App& app) : app_(app) {}

  // `arguments` is the JSON text of an array holding the arguments in order.
  // Wrong count or kind rejects the call without running the operation.
  // Never blocks.
  void callAsync(std::string_view operation, std::string_view arguments, CallDone done) const;
  // The same with the arguments already parsed.
  void callWithJsonAsync(std::string_view operation, const nlohmann::json& arguments,
                         CallDone done) const;

  // The same, waiting for the outcome: for tools and tests, never on the
  // engine's loop thread. A lookup abandoned because App is going away is
  // rejected.
  CallResult call(std::string_view operation, std::string_view arguments) const;
  CallResult callWithJson(std::string_view operation, const nlohmann::json& arguments) const;

  // The checks and reading a call does before running its operation, and only
  // those: the rejection text a call would give, or the arguments it would run
  // with. Runs nothing, so it can be exercised on any input.
  static std::expected<DecodedArguments, std::string> decode(std::string_view operation,
                                                             const nlohmann::json& arguments);

  // The bound operations, in a fixed order.
  static const std::vector<std::string>& operationNames();
  // The same operations with their parameters and replies, in that order.
  static const std::vector<OperationContract>& contract();

 private:
  App& app_;
};

}  // namespace quorvane::backend
