#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::backend {

class App;

// A call's outcome: the reply as JSON, or the text the call is rejected with.
using CallResult = std::expected<nlohmann::json, std::string>;

// The one place that turns a call by name with JSON arguments into an App
// operation and its reply. Used by every shell (the window, the developer
// bridge server). Blocking: callers run each call on a thread of their own.
class Binding {
 public:
  explicit Binding(App& app) : app_(app) {}

  // `arguments` is the JSON text of an array holding the arguments in order.
  // Wrong count or kind rejects the call without running the operation.
  CallResult call(std::string_view operation, std::string_view arguments) const;
  // The same with the arguments already parsed.
  CallResult callWithJson(std::string_view operation, const nlohmann::json& arguments) const;

  // The bound operations, in a fixed order.
  static const std::vector<std::string>& operationNames();

 private:
  App& app_;
};

}  // namespace quorvane::backend
