#pragma once

#include <string_view>

namespace quorvane::app {

// The Content-Type a built page file is served with, by its extension.
// Modules must be text/javascript or the web view refuses to run them.
std::string_view mimeTypeFor(std::string_view fileName);

}  // namespace quorvane::app
