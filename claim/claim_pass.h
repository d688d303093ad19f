#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "claim/auto_claim_config.h"
#include "claim/claim_health.h"
#include "claim/claim_ledger.h"
#include "claim/claim_record.h"
#include "platform/platform_client.h"

namespace quorvane::claim {

// The items a claim reply grants: data.success truncated toward zero when the
// reply's errno is 0 and data is an object holding a number there, else 0.
std::int64_t successCount(const platform::ClaimResponse& reply);

// Everything a pass works with; shared by every pass of one claimer.
struct PassContext {
  std::shared_ptr<ClaimLedger> ledger;
  std::shared_ptr<const AutoClaimConfig> config;  // normalised
  platform::PlatformClient client;
  ClaimRecorder recorder;  // empty: claims are not recorded
  std::shared_ptr<ClaimHealth> health;
};

// Starts one claim pass on the client's loop: fetch a page of the list, keep
// the items the filters pass, reserve them against the limit, claim them with
// at most ConcurrentClaims requests in flight, and book the outcome in the
// ledger. Any thread may start a pass; it runs on the loop thread. `ended`
// runs there once the pass has left the ledger, also when the loop shuts down
// under it.
void startClaimPass(const PassContext& context, std::move_only_function<void()> ended = {});

}  // namespace quorvane::claim
