#include <time.h>

#include "backend/utc_offset.h"

namespace quorvane::backend {

// The local reading taken as if it were UTC, less the instant itself.
long utcOffsetSeconds(std::time_t when, const std::tm& local) {
  std::tm copy = local;
  return static_cast<long>(_mkgmtime(&copy) - when);
}

}  // namespace quorvane::backend
