#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/loopback_http/http_server.h"

namespace quorvane::devserver {

// The built page as the developer bridge serves it: "/" is the start page
// with the bridge script put in before the page's own script, "/assets/..."
// the built files. nullopt for any other path, or when this build carries no
// page. Nothing served here holds the token: the bridge script reads it from
// the address's fragment, which the browser keeps to itself. `offersSave`: the
// bridge script gets saveFileAs, answered by the server's /save.
std::optional<loopback::ServerReply> servePage(std::string_view path, bool offersSave);

}  // namespace quorvane::devserver
