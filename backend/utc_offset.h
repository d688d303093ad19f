#pragma once

#include <ctime>

namespace quorvane::backend {

// How far `local` (the local time of `when`, as localtime_r gives it) is ahead of UTC, in
// seconds. glibc carries it in the broken-down time (utc_offset_posix.cpp); Windows' C runtime
// does not, so there it is worked out from the two readings (utc_offset_windows.cpp).
long utcOffsetSeconds(std::time_t when, const std::tm& local);

}  // namespace quorvane::backend
