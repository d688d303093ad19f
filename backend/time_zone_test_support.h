// Sets the process's time zone for a test and puts the old one back afterwards.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quorvane::backend::testing {

#ifdef _WIN32
// Windows' runtime understands only its own form of TZ: a name and the offset west of UTC (its
// summer-time part follows the United States' rules, and Wine's runtime ignores it). The zones
// the tests name are given as the fixed offset they have on the dates the tests use (May).
inline std::string runtimeZoneForm(const std::string& zone) {
  if (zone == "Asia/Shanghai") return "CST-8";
  if (zone == "America/St_Johns") return "NDT2:30";
  return zone;
}
#endif

// TZ as the C runtime reads it. Windows' runtime has no setenv, and understands only its own
// form of the variable ("UTC", "CST-8"), not the zone names glibc reads from its database.
inline void setTimeZoneVariable(const std::optional<std::string>& zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone ? runtimeZoneForm(*zone).c_str() : "");
  _tzset();
#else
  if (zone) {
    setenv("TZ", zone->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

class TimeZoneForTest {
 public:
  explicit TimeZoneForTest(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setTimeZoneVariable(zone);
  }
  ~TimeZoneForTest() { setTimeZoneVariable(saved_); }
  TimeZoneForTest(const TimeZoneForTest&) = delete;
  TimeZoneForTest& operator=(const TimeZoneForTest&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace quorvane::backend::testing
