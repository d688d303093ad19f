#include "app/build_flavour.h"

namespace quorvane::app {

// The program takes no command line, environment or configuration file: the
// platform address is the build setting.
backend::AppOptions appOptions() {
  return {};
}

void adjustWindow(shell::WindowOptions&) {}

}  // namespace quorvane::app
