/*
 * Replays timed sequences of look-ups against the gate and checks each answer, passing the time in
 * so that no test has to sleep.
 */
#include "claim/login_check_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::claim {
namespace {

using namespace std::chrono_literals;

TEST(LoginCheckGate, OneLookUpPerAccountAMinute) {
  struct Step {
    const char* cookie;
    std::chrono::milliseconds at;
    bool admitted;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The boundary is inclusive: 59999 ms after an admission is refused and 60000 ms is admitted. In
  // the third case 119999 ms is refused because the minute restarted at 60000 ms.
  const std::vector<Case> cases{
      {"the first look-up of an account goes", {{"a=1", 0ms, true}}},
      {"a second task of the account within the minute waits",
       {{"a=1", 0ms, true}, {"a=1", 59'999ms, false}, {"a=1", 60'000ms, true}}},
      {"a refused look-up does not move the minute on",
       {{"a=1", 0ms, true},
        {"a=1", 30'000ms, false},
        {"a=1", 60'000ms, true},
        {"a=1", 119'999ms, false}}},
      {"accounts are kept apart", {{"a=1", 0ms, true}, {"b=2", 1ms, true}, {"a=1", 2ms, false}}},
  };
  const auto origin = LoginCheckGate::Clock::now();
  for (const Case& c : cases) {
    // A fresh gate for each case, since the cases reuse the same cookie and would otherwise see
    // earlier admissions.
    LoginCheckGate gate;
    for (const Step& step : c.steps) {
      EXPECT_EQ(gate.admit(step.cookie, origin + step.at), step.admitted)
          << c.name << ": " << step.cookie << " at " << step.at.count() << " ms";
    }
  }
}

}  // namespace
}  // namespace quorvane::claim
