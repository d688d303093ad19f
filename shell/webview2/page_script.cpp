#include "shell/webview2/page_script.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "shell/page_host/bridge_script.h"
#include "shell/webview2/channels_script_source.h"
#include "shell/webview2/page_address.h"

namespace quorvane::shell::webview2 {

namespace {

constexpr std::string_view kOriginMarker = "/*@PAGE_ORIGIN@*/ ''";
constexpr std::string_view kBridgeMarker = "/*@BRIDGE_SCRIPT@*/";

// The markers are part of the file built into us; a missing one is a build
// fault, which the script's test catches.
void fillIn(std::string& script, std::string_view marker, std::string_view text) {
  if (const auto at = script.find(marker); at != std::string::npos) {
    script.replace(at, marker.size(), text);
  }
}

}  // namespace

std::string pageScript(std::span<const BoundObject> bound) {
  std::string script(kChannelsScriptTemplate);
  fillIn(script, kOriginMarker, nlohmann::json(std::string(kPageOrigin.text())).dump());
  // On lines of its own: the bridge script may end in a line comment.
  fillIn(script, kBridgeMarker, "\n" + bridgeScript(bound) + "\n");
  return script;
}

}  // namespace quorvane::shell::webview2
