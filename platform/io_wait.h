#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>

namespace quorvane::platform {

// How the I/O loop waits: on the sockets libcurl names, until a point in time, or until another
// thread wakes it. One implementation per system, chosen when building (io_wait_epoll.cpp on
// Linux, io_wait_wsapoll.cpp on Windows); the loop itself is the same everywhere.
//
// Belongs to the loop thread, except wake(), which any thread may call.
class IoWait {
 public:
  using Clock = std::chrono::steady_clock;
  // Called for each socket found ready, with the CURL_CSELECT_* bits to hand to libcurl.
  using Ready = void (*)(void* context, curl_socket_t socket, int readiness);

  IoWait();
  ~IoWait();
  IoWait(const IoWait&) = delete;
  IoWait& operator=(const IoWait&) = delete;

  // False when the system gave none of what waiting needs (out of memory or descriptors).
  bool valid() const;

  // What libcurl waits for on `socket`: CURL_POLL_IN, CURL_POLL_OUT, both, or CURL_POLL_REMOVE.
  void watch(curl_socket_t socket, int what);
  // The next time the wait must end by itself; none: only a socket or wake() ends it.
  void wakeAt(std::optional<Clock::time_point> due);
  // Any thread: ends the current or next wait.
  void wake();
  // Looks at the sockets and reports the ready ones; with `block`, first waits until one is
  // ready, wakeAt's time comes or wake() is called.
  void wait(bool block, Ready ready, void* context);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvane::platform
