#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/loopback_http/http_server.h"

namespace quorvane::devserver {

// The built page as the developer bridge serves it: "/" is the start page
// with the bridge script (carrying this run's token) put in before the page's
// own script, "/assets/..." the built files. nullopt for any other path, or
// when this build carries no page.
std::optional<loopback::ServerReply> servePage(std::string_view path, std::string_view token);

}  // namespace quorvane::devserver
