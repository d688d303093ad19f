#include "shell/page_host/bridge_script.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "shell/page_host/bridge_script_source.h"

namespace quorvane::shell {

namespace {
constexpr std::string_view kMarker = "/*@BOUND_OBJECTS@*/ {}";
}

std::string bridgeScript(std::span<const BoundObject> bound) {
  nlohmann::json table = nlohmann::json::object();
  for (const BoundObject& object : bound) table[object.name] = object.operations;

  std::string script(kBridgeScriptTemplate);
  const auto at = script.find(kMarker);
  // The marker is part of the file built into us; its absence is a build fault.
  if (at != std::string::npos) script.replace(at, kMarker.size(), table.dump());
  return script;
}

}  // namespace quorvane::shell
