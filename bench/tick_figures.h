// How closely list requests arrive on whole multiples of a task's period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/fake_timing.h"

namespace quorvane::bench {

struct TickFigures {
  std::vector<double> offsetsUs;  // |t - origin - k*period| per arrival after the first ones
  std::vector<double> signedUs;   // the same with its sign
  std::size_t skipped = 0;        // multiples between the first and last arrival with none
  std::size_t doubled = 0;        // multiples with more than one arrival
  std::size_t arrivals = 0;
};

// `arrivals` in order, from one task. The ticks are origin + k*period with an origin the
// requests do not show; it is estimated from the first `originArrivals` arrivals as the earliest
// of (t_i - k_i*period), since every arrival comes at or after its tick and the quickest of
// several shows the tick best. The first arrival is often slow (a new connection), so it alone
// would not do. Each arrival is matched to the multiple at or before it (up to a quarter period
// early is allowed for the estimate), so offsets run from -period/4 to +3/4 period, and a
// multiple is counted skipped or doubled only when an arrival is over 3/4 of a period late or
// the ticker really skipped or doubled. Offsets are of the arrivals after those used for the
// origin.
TickFigures tickFigures(const std::vector<TimedRequest>& arrivals, std::int64_t periodNs,
                        std::size_t originArrivals);

}  // namespace quorvane::bench
