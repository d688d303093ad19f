#include "app/sandbox_trust.h"

namespace quorvane::app {

// A release build trusts the system's roots and nothing else, whatever its environment says.
std::string extraTrustForThisBuild() {
  return {};
}

}  // namespace quorvane::app
