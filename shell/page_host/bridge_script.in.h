#pragma once
// Generated at configure time from shell/page_host/bridge.js. Do not edit.
#include <string_view>

namespace quorvane::shell {

inline constexpr std::string_view kBridgeScriptTemplate = R"QVJS(@BRIDGE_JS@)QVJS";

}  // namespace quorvane::shell
