/*
 * Turns a posted message into a call and looks up the object that offers it. decodeBridgeCall()
 * checks depth, then syntax, then the fields, and stops at the first failure with a text for the
 * caller. findOperation() then matches both names against the bound objects; it does not run
 * anything.
 */
#include "shell/bridge_call.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/json_depth.h"

namespace quorvane::shell {

std::expected<BridgeCall, std::string> decodeBridgeCall(std::string_view message) {
  // Checked on the raw text: the parsed value is dumped again below, and the
  // backend decodes the arguments, both by recursion.
  if (nestsDeeperThan(message, kMaxCallNesting)) {
    return std::unexpected(std::string("the call nests too deep"));
  }
  // With exceptions off, malformed text yields a discarded value instead of a throw.
  const auto json = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) {
    return std::unexpected(std::string("the call could not be read"));
  }
  const auto object = json.find("object");
  const auto operation = json.find("operation");
  if (object == json.end() || !object->is_string() || operation == json.end() ||
      !operation->is_string()) {
    return std::unexpected(std::string("the call names no operation"));
  }
  const auto arguments = json.find("arguments");
  if (arguments == json.end() || !arguments->is_array()) {
    return std::unexpected("the call of " + operation->get<std::string>() +
                           " carries no argument list");
  }
  // The arguments are written out afresh from the parsed array, so whitespace between values in
  // the message is not kept.
  return BridgeCall{object->get<std::string>(), operation->get<std::string>(), arguments->dump()};
}

std::expected<const BoundObject*, std::string> findOperation(std::span<const BoundObject> bound,
                                                             const BridgeCall& call) {
  const auto object = std::ranges::find(bound, call.object, &BoundObject::name);
  if (object == bound.end() ||
      std::ranges::find(object->operations, call.operation) == object->operations.end()) {
    return std::unexpected("no bound operation " + call.object + "." + call.operation);
  }
  // Points into the caller's span, so it is valid only as long as those objects stay in place.
  return &*object;
}

}  // namespace quorvane::shell
