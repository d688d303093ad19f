#pragma once

#include <string_view>

namespace quorvane::platform {

// The platform base address this program was built for (the build setting
// QUORVANE_PLATFORM_BASE_URL; the local sandbox platform when none was given).
// The one place that reads the setting.
std::string_view configuredBaseAddress();

}  // namespace quorvane::platform
