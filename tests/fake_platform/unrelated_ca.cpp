#include "tests/fake_platform/unrelated_ca.h"

#include "tools/sandbox/tls_material.h"

namespace quorvane::fake {

std::expected<TemporaryPemFile, std::string> makeUnrelatedCaFile() {
  auto pem = makeStandaloneCaPem("unrelated test CA");
  if (!pem) return std::unexpected(pem.error());
  return TemporaryPemFile::write(std::move(*pem), "quorvane-unrelated-ca");
}

}  // namespace quorvane::fake
