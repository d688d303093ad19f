#pragma once

#include <string>

#include "claim/auto_claim_config.h"

namespace quorvane::backend {

// The configuration on one line for the diagnostic log:
// {ServerBaseURL:https://x TaskType:audittask ... TaskLabel:A}, fields in
// record order, texts bare, lists as [a b]. The login cookie is left out.
std::string renderConfigForLog(const claim::AutoClaimConfig& config);

}  // namespace quorvane::backend
