#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shell/window_shell.h"

namespace quorvane::shell {

// One call as the bridge script posts it.
struct BridgeCall {
  std::string object;
  std::string operation;
  std::string arguments;  // JSON text of the argument array
};

// Reads the JSON text {"object": ..., "operation": ..., "arguments": [...]}.
// The failure text names what was wrong, never the arguments' values (they
// may hold a login cookie).
std::expected<BridgeCall, std::string> decodeBridgeCall(std::string_view message);

// The bound object that offers the call's operation, or the rejection text.
std::expected<const BoundObject*, std::string> findOperation(std::span<const BoundObject> bound,
                                                             const BridgeCall& call);

}  // namespace quorvane::shell
