#pragma once
// Generated at configure time from shell/webview2/channels.js. Do not edit.
#include <string_view>

namespace quorvane::shell::webview2 {

inline constexpr std::string_view kChannelsScriptTemplate = R"QVJS(@CHANNELS_JS@)QVJS";

}  // namespace quorvane::shell::webview2
