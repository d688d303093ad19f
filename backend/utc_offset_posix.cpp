/*
 * Reads tm_gmtoff, positive east of UTC: 28800 for UTC+8.
 */
#include "backend/utc_offset.h"

namespace quorvane::backend {

long utcOffsetSeconds(std::time_t, const std::tm& local) {
  return local.tm_gmtoff;
}

}  // namespace quorvane::backend
