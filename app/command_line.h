#pragma once

#include <span>
#include <string_view>

// The program's command line: `--version` alone asks for the version; anything
// else opens the window, as a start from a desktop menu does.
namespace quorvane::app {

enum class Request { OpenWindow, PrintVersion };

Request readCommandLine(std::span<const char* const> arguments);

// "quorvane <version>", the version being the build's project version.
std::string_view versionLine();

}  // namespace quorvane::app
