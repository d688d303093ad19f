#pragma once

#include <string>

// The extra trust a build of the program may take: none in a release build, which never looks
// (sandbox_trust_none.cpp), and in other Linux builds the sandbox platform's CA, named by
// QUORVANE_SANDBOX_CA, while the build talks to a platform on this machine
// (sandbox_trust_local.cpp). Exactly one of the two is linked.
namespace quorvane::app {

// PEM certificates to trust besides the system's; empty: none.
std::string extraTrustForThisBuild();

}  // namespace quorvane::app
