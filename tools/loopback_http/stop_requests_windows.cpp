#include <windows.h>

#include "tools/loopback_http/stop_requests.h"

namespace quorvane::loopback {

namespace {

// Set by the console's handler (which runs on a thread of its own) or by whoever opens the
// event by its name; wait() waits on it. Manual reset: once asked, the process stays asked.
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      SetEvent(stopEvent);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::string stopEventName(unsigned long processId) {
  return "Local\\quorvane-stop-" + std::to_string(processId);
}

StopRequests::StopRequests() {
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, stopEventName(GetCurrentProcessId()).c_str());
  SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
}

void StopRequests::wait() {
  if (stopEvent != nullptr) WaitForSingleObject(stopEvent, INFINITE);
}

}  // namespace quorvane::loopback
