#include <cstdio>
#include <cstdlib>

#include "app/sandbox_ca_file.h"
#include "app/sandbox_trust.h"
#include "platform/base_address.h"

namespace quorvane::app {

std::string extraTrustForThisBuild() {
  const char* caFile = std::getenv(kSandboxCaVariable);
  if (caFile == nullptr || *caFile == '\0') return {};
  auto pem = readSandboxCa(caFile, platform::configuredBaseAddress());
  if (!pem) {
    // Requests to the sandbox then fail verification, which says the rest.
    std::fprintf(stderr, "quorvane: %s ignored: %s\n", kSandboxCaVariable,
                 pem.error().message.c_str());
    return {};
  }
  return std::move(*pem);
}

}  // namespace quorvane::app
