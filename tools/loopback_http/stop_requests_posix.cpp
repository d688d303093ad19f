/*
 * Blocks SIGINT and SIGTERM in the constructor so that they stay pending instead of ending the
 * process, then lets wait() collect one with sigwait.
 */
#include <pthread.h>
#include <signal.h>

#include "tools/loopback_http/stop_requests.h"

namespace quorvane::loopback {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

std::string stopEventName(unsigned long processId) {
  return "Local\\quorvane-stop-" + std::to_string(processId);
}

StopRequests::StopRequests() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// A signal sent between construction and this call is still pending, so the wait returns at once.
void StopRequests::wait() {
  const sigset_t set = stopSignals();
  int received = 0;
  sigwait(&set, &received);
}

}  // namespace quorvane::loopback
