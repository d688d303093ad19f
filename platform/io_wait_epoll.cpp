#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "platform/io_wait.h"
#include "platform/wake_timer.h"

namespace quorvane::platform {

// epoll on the sockets, a timer descriptor and an eventfd, so a wake costs the same with one
// transfer or a thousand, and timers keep their nanoseconds (epoll's own timeout takes whole
// milliseconds).
struct IoWait::State {
  int epollFd = epoll_create1(EPOLL_CLOEXEC);
  int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  WakeTimer timer;
  std::optional<Clock::time_point> armedFor;
  const bool ready = epollFd >= 0 && wakeFd >= 0 && timer.valid() && add(wakeFd, EPOLLIN) &&
                     add(timer.fd(), EPOLLIN);

  ~State() {
    if (wakeFd >= 0) close(wakeFd);
    if (epollFd >= 0) close(epollFd);
  }

  bool add(int fd, std::uint32_t events) const {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
  }
};

IoWait::IoWait() : state_(std::make_unique<State>()) {}

IoWait::~IoWait() = default;

bool IoWait::valid() const {
  return state_->ready;
}

void IoWait::watch(curl_socket_t socket, int what) {
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(state_->epollFd, EPOLL_CTL_DEL, socket, nullptr);
    return;
  }
  epoll_event event{};
  event.data.fd = socket;
  if ((what & CURL_POLL_IN) != 0) event.events |= EPOLLIN;
  if ((what & CURL_POLL_OUT) != 0) event.events |= EPOLLOUT;
  // libcurl names a socket again whenever what it waits for changes.
  if (epoll_ctl(state_->epollFd, EPOLL_CTL_MOD, socket, &event) != 0) {
    epoll_ctl(state_->epollFd, EPOLL_CTL_ADD, socket, &event);
  }
}

void IoWait::wakeAt(std::optional<Clock::time_point> due) {
  if (!due) {
    if (state_->armedFor) state_->timer.disarm();
    state_->armedFor.reset();
    return;
  }
  if (state_->armedFor == due) return;
  state_->timer.armAt(*due);
  state_->armedFor = due;
}

void IoWait::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(state_->wakeFd, &one, sizeof one);
}

void IoWait::wait(bool block, Ready ready, void* context) {
  std::array<epoll_event, 64> events{};
  const int count =
      epoll_wait(state_->epollFd, events.data(), static_cast<int>(events.size()), block ? -1 : 0);
  for (int i = 0; i < count; ++i) {
    const int fd = events[static_cast<std::size_t>(i)].data.fd;
    const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
    if (fd == state_->wakeFd) {
      std::uint64_t posts = 0;
      [[maybe_unused]] const auto got = read(state_->wakeFd, &posts, sizeof posts);
    } else if (fd == state_->timer.fd()) {
      state_->timer.clear();
      state_->armedFor.reset();
    } else {
      // An error or hang-up is handed on as readiness, so that libcurl reads or writes and
      // reports what really happened (a reset, say) rather than only that the wait failed.
      int mask = 0;
      if ((what & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) mask |= CURL_CSELECT_IN;
      if ((what & (EPOLLOUT | EPOLLERR)) != 0) mask |= CURL_CSELECT_OUT;
      ready(context, fd, mask);
    }
  }
}

}  // namespace quorvane::platform
