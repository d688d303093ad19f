#pragma once

#include <string_view>

// The program's ids on the session bus. The test-build twin has its own, so a
// test run never brings a worker's real window to the front, nor is stopped by it.
namespace quorvane::app {

inline constexpr std::string_view kProgramApplicationId = "org.quorvane.Quorvane";
inline constexpr std::string_view kAutomationApplicationId = "org.quorvane.Quorvane.Automation";

}  // namespace quorvane::app
