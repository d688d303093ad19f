// Made-up but plausible work items and a demo user for sandbox mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

class SandboxItemMaker {
 public:
  explicit SandboxItemMaker(std::uint64_t seed);

  // A fresh item (new ids every time) published at `dispatch`.
  Item make(std::string_view taskType, std::chrono::system_clock::time_point dispatch);

 private:
  std::mt19937_64 random_;
  std::int64_t nextTaskId_ = 730000001;
  std::int64_t nextClueId_ = 5100001;
};

// "2024-05-01 08:30:00" in the machine's local time, the form the platform uses.
std::string formatLocalTime(std::chrono::system_clock::time_point when);

UserProfile sandboxUser();

}  // namespace quorvane::fake
