#include "app/build_flavour.h"
#include "app/sandbox_trust.h"

namespace quorvane::app {

// The program takes no command line or configuration file: the platform address is the build
// setting. Only a build for the sandbox may add trust (sandbox_trust.h).
backend::AppOptions appOptions() {
  backend::AppOptions options;
  options.client.extraCaPem = extraTrustForThisBuild();
  return options;
}

void adjustWindow(shell::WindowOptions&) {}

}  // namespace quorvane::app
