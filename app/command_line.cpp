#include "app/command_line.h"

namespace quorvane::app {

Request readCommandLine(std::span<const char* const> arguments) {
  // arguments[0] is the program's own name.
  if (arguments.size() == 2 && std::string_view(arguments[1]) == "--version") {
    return Request::PrintVersion;
  }
  return Request::OpenWindow;
}

std::string_view versionLine() {
  return "quorvane " QUORVANE_VERSION;
}

}  // namespace quorvane::app
