#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/io_wait.h"

namespace quorvane::platform {

// WSAPoll on libcurl's sockets and on a wake socket: a UDP socket on loopback that is sent to
// itself, since Windows has no eventfd and WSAPoll waits on sockets only. Its timeout is whole
// milliseconds, so a due time is rounded up: the loop wakes at or just after it, never before.
struct IoWait::State {
  bool started = false;
  SOCKET wakeSocket = INVALID_SOCKET;
  std::unordered_map<curl_socket_t, short> watched;  // socket -> POLLRDNORM / POLLWRNORM bits
  std::vector<WSAPOLLFD> polled;                     // rebuilt when `watched` changes
  bool changed = true;
  std::optional<Clock::time_point> due;

  State() {
    // Winsock counts its users; libcurl starts it too, and each user ends its own start.
    WSADATA data{};
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!started) return;
    wakeSocket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (wakeSocket == INVALID_SOCKET) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    const bool ready =
        ::bind(wakeSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(wakeSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::connect(wakeSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::ioctlsocket(wakeSocket, FIONBIO, &nonBlocking) == 0;
    if (!ready) {
      ::closesocket(wakeSocket);
      wakeSocket = INVALID_SOCKET;
    }
  }

  ~State() {
    if (wakeSocket != INVALID_SOCKET) ::closesocket(wakeSocket);
    if (started) WSACleanup();
  }

  void drainWakes() const {
    std::array<char, 64> bytes;
    while (::recv(wakeSocket, bytes.data(), static_cast<int>(bytes.size()), 0) > 0) {
    }
  }

  int timeoutMs(bool block) const {
    if (!block) return 0;
    if (!due) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
  }
};

IoWait::IoWait() : state_(std::make_unique<State>()) {}

IoWait::~IoWait() = default;

bool IoWait::valid() const {
  return state_->wakeSocket != INVALID_SOCKET;
}

void IoWait::watch(curl_socket_t socket, int what) {
  if (what == CURL_POLL_REMOVE) {
    state_->watched.erase(socket);
  } else {
    short events = 0;
    if ((what & CURL_POLL_IN) != 0) events |= POLLRDNORM;
    if ((what & CURL_POLL_OUT) != 0) events |= POLLWRNORM;
    state_->watched[socket] = events;
  }
  state_->changed = true;
}

void IoWait::wakeAt(std::optional<Clock::time_point> due) {
  state_->due = due;
}

void IoWait::wake() {
  const char one = 1;
  // A full buffer already holds a wake the loop has yet to see.
  [[maybe_unused]] const int sent = ::send(state_->wakeSocket, &one, 1, 0);
}

void IoWait::wait(bool block, Ready ready, void* context) {
  State& state = *state_;
  if (state.changed) {
    state.polled.clear();
    state.polled.push_back(WSAPOLLFD{state.wakeSocket, POLLRDNORM, 0});
    for (const auto& [socket, events] : state.watched)
      state.polled.push_back(WSAPOLLFD{socket, events, 0});
    state.changed = false;
  }
  for (WSAPOLLFD& entry : state.polled) entry.revents = 0;
  const int count =
      WSAPoll(state.polled.data(), static_cast<ULONG>(state.polled.size()), state.timeoutMs(block));
  if (count <= 0) return;
  if (state.polled.front().revents != 0) state.drainWakes();
  // libcurl may name or drop sockets from inside the callback; the list is rebuilt next time.
  std::vector<std::pair<curl_socket_t, int>> found;
  for (std::size_t i = 1; i < state.polled.size(); ++i) {
    const short what = state.polled[i].revents;
    if (what == 0) continue;
    // As on Linux, an error or hang-up is handed on as readiness, for libcurl to report.
    int mask = 0;
    if ((what & (POLLRDNORM | POLLHUP | POLLERR)) != 0) mask |= CURL_CSELECT_IN;
    if ((what & (POLLWRNORM | POLLERR)) != 0) mask |= CURL_CSELECT_OUT;
    found.emplace_back(state.polled[i].fd, mask);
  }
  for (const auto& [socket, mask] : found) {
    if (state.watched.contains(socket)) ready(context, socket, mask);
  }
}

}  // namespace quorvane::platform
