#pragma once

#include <span>
#include <string>

#include "shell/window_shell.h"

namespace quorvane::shell {

// The bridge script (bridge.js) with the bound objects' operation names filled in.
std::string bridgeScript(std::span<const BoundObject> bound);

}  // namespace quorvane::shell
