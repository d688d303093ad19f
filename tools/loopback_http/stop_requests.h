// How a developer tool (the fake platform, the dev server) learns that it is asked to stop:
// SIGINT or SIGTERM on Linux (stop_requests_posix.cpp); on Windows Ctrl+C, Ctrl+Break or the
// console closing, or, for a program started without a console (by a test, say), a named event
// (stop_requests_windows.cpp).
#pragma once

#include <string>

namespace quorvane::loopback {

// Windows: the name of the event that asks process `processId` to stop.
std::string stopEventName(unsigned long processId);

class StopRequests {
 public:
  // Before any thread starts: on Linux the signals are blocked here, so every thread inherits
  // the mask and wait() is the only place they arrive.
  StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // Until a stop is asked for.
  void wait();
};

}  // namespace quorvane::loopback
