#pragma once

#include <expected>
#include <string>

#include "tools/sandbox/temporary_pem_file.h"

namespace quorvane::fake {

// A CA that has nothing to do with any fixture's, for checking that an untrusted certificate
// fails verification.
std::expected<TemporaryPemFile, std::string> makeUnrelatedCaFile();

}  // namespace quorvane::fake
