#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/application_id.h"
#include "app/build_flavour.h"

// The test-build twin, quorvane-automation: built only with the tests, never
// shipped. It lets WebKit's WebDriver drive the window and reads two settings
// from the environment so a test can point it at a fake platform:
//   QUORVANE_TEST_PLATFORM_URL  the platform base address (else the build setting)
//   QUORVANE_TEST_EXTRA_CA      a PEM file of a CA to trust besides the system's
namespace quorvane::app {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

backend::AppOptions appOptions() {
  backend::AppOptions options;
  options.platformBaseUrl = environment("QUORVANE_TEST_PLATFORM_URL");
  if (const std::string caFile = environment("QUORVANE_TEST_EXTRA_CA"); !caFile.empty()) {
    std::ifstream in(caFile);
    options.client.extraCaPem.assign(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
  }
  return options;
}

void adjustWindow(shell::WindowOptions& options) {
  options.allowAutomation = true;
  options.applicationId = kAutomationApplicationId;
}

}  // namespace quorvane::app
