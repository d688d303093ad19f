// The fake's own record of when each request came in and its reply went out, as text for a
// program in another process to read: one line per request, in arrival order,
//
//   METHOD PATH conn=N received=NS replied=NS
//
// NS being nanoseconds of the steady clock (CLOCK_MONOTONIC, the same in every process on the
// machine), `replied=-` when no reply was written. No header, query or body is written, so the
// login cookie never leaves the process this way.
#pragma once

#include <string>
#include <vector>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

std::string requestTimingLines(const std::vector<RecordedRequest>& requests);

}  // namespace quorvane::fake
