#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "platform/io_wait.h"

namespace quorvane::reply_reading {
class ReplyParser;
}  // namespace quorvane::reply_reading

namespace quorvane::platform {

// The one thread that does the program's waiting. It owns a libcurl multi
// handle, and every transfer runs on it; it keeps a queue of timers at absolute
// steady-clock times; other threads hand it work through post(). It waits
// (IoWait, one implementation per system) on the sockets libcurl names, until
// the next timer is due, or until a post wakes it.
//
// Whoever creates the loop (create()) owns its thread: the destructor (or shutdown())
// abandons whatever is still in flight and joins it. Nothing the loop owns is
// touched from another thread: the members marked "loop thread only" may be
// called only from tasks, timers and transfer completions.
class IoLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::move_only_function<void()>;
  // Runs on the loop thread once the transfer has ended and its handle is out
  // of the multi handle again.
  using TransferDone = std::move_only_function<void(CURLcode)>;
  using TimerId = std::uint64_t;

  // A running loop, or an error of kind System when the process is out of what one needs
  // (memory, descriptors, a thread).
  static Result<std::unique_ptr<IoLoop>> create();
  ~IoLoop();
  IoLoop(const IoLoop&) = delete;
  IoLoop& operator=(const IoLoop&) = delete;

  // Any thread. Runs `task` on the loop thread, in posting order. Once shutdown
  // has begun the task is destroyed unrun, on the caller's thread.
  void post(Task task);
  bool onLoopThread() const { return loopThread_.load() == std::this_thread::get_id(); }

  // Loop thread only. A timer runs once, at `due` or as soon after as the loop
  // gets to it; timers due at the same time run in scheduling order.
  TimerId schedule(Clock::time_point due, Task task);
  void cancel(TimerId id);

  // Loop thread only. Adds `easy` to the multi handle. When libcurl refuses
  // it, `done` runs later, on the loop thread, with CURLE_FAILED_INIT.
  void startTransfer(CURL* easy, TransferDone done);

  // Any thread but the loop's; idempotent. Drops every task and timer, takes
  // every transfer out unfinished (their completions destroyed unrun, on the
  // loop thread) and joins the thread.
  void shutdown();

  // Loop thread only; for tests and tools.
  std::size_t transfersInFlight() const { return transfers_.size(); }

  // Loop thread only. The parser every reply completed on this loop is decoded with.
  reply_reading::ReplyParser& replyParser() { return *replyParser_; }

 private:
  IoLoop() = default;
  Result<void> start();
  void run();
  // A socket action or a removal that libcurl refused; reported, since a transfer it strands
  // ends only by its request limit.
  static void reportRefusal(const char* what, CURLMcode code);
  bool runPosted();  // false once stopping
  void runDueTimers();
  void runCurlTimeout();
  void finishTransfers();
  void setWakeTime();
  // Handles the ready sockets; waits for one (or a timer or a post) only when no work is due.
  void waitForEvents(bool workDue);
  void abandonEverything();
  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
  static int onCurlTimer(CURLM* multi, long timeoutMs, void* self);
  static void onReady(void* self, curl_socket_t socket, int readiness);

  CURLM* multi_ = nullptr;
  IoWait wait_;

  std::mutex postedMutex_;
  std::vector<Task> posted_;  // guarded by postedMutex_
  bool stopping_ = false;     // guarded by postedMutex_

  // Loop thread only.
  struct Due {
    Clock::time_point at;
    TimerId id;
    bool operator>(const Due& other) const {
      return at != other.at ? at > other.at : id > other.id;
    }
  };
  std::priority_queue<Due, std::vector<Due>, std::greater<>> dueTimes_;
  std::unordered_map<TimerId, Task> timers_;  // a cancelled timer leaves its Due behind
  TimerId nextTimerId_ = 1;
  std::optional<Clock::time_point> curlDeadline_;  // when libcurl wants to be called on time
  std::unordered_map<CURL*, TransferDone> transfers_;
  std::unique_ptr<reply_reading::ReplyParser> replyParser_;

  std::atomic<std::thread::id> loopThread_{};
  std::thread thread_;  // last: started once everything above exists
};

}  // namespace quorvane::platform
