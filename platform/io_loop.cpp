#include "platform/io_loop.h"

#include <fmt/format.h>

#include <cstdio>
#include <system_error>

#include "platform/connection_policy.h"
#include "platform/curl_global.h"
#include "platform/reply_parser.h"

namespace quorvane::platform {

Result<std::unique_ptr<IoLoop>> IoLoop::create() {
  // Not make_unique: the constructor is private, so that no loop exists that is not running.
  std::unique_ptr<IoLoop> loop(new IoLoop);
  if (auto started = loop->start(); !started) return std::unexpected(std::move(started.error()));
  return loop;
}

Result<void> IoLoop::start() {
  ensureCurlGlobal();
  multi_ = curl_multi_init();
  if (multi_ == nullptr) return fail(ErrorKind::System, "the I/O loop has no libcurl multi handle");
  if (!wait_.valid()) return fail(ErrorKind::System, "the I/O loop cannot wait on sockets");
  const bool ready =
      curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &IoLoop::onSocket) == CURLM_OK &&
      curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this) == CURLM_OK &&
      curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &IoLoop::onCurlTimer) == CURLM_OK &&
      curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this) == CURLM_OK &&
      curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, connections::kMaxIdle) == CURLM_OK &&
      curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX) == CURLM_OK &&
      curl_multi_setopt(multi_, CURLMOPT_MAX_CONCURRENT_STREAMS, connections::kMaxStreams) ==
          CURLM_OK;
  // Without these the loop cannot do its one job; that happens only when the
  // process is out of memory.
  if (!ready) return fail(ErrorKind::System, "the I/O loop cannot set up its libcurl multi handle");
  replyParser_ = std::make_unique<reply_reading::ReplyParser>();
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    return fail(ErrorKind::System, fmt::format("the I/O loop has no thread: {}", error.what()));
  }
  return {};
}

IoLoop::~IoLoop() {
  shutdown();
  if (multi_ == nullptr) return;
  if (const CURLMcode cleaned = curl_multi_cleanup(multi_); cleaned != CURLM_OK) {
    reportRefusal("cleaning up the multi handle", cleaned);
  }
}

void IoLoop::reportRefusal(const char* what, CURLMcode code) {
  fmt::print(stderr, "quorvane: libcurl refused {}: {}\n", what, curl_multi_strerror(code));
}

void IoLoop::post(Task task) {
  {
    std::lock_guard guard(postedMutex_);
    if (stopping_) return;  // `task` is destroyed on leaving, outside the lock
    posted_.push_back(std::move(task));
  }
  // A post from the loop itself is seen before the loop waits again.
  if (!onLoopThread()) wait_.wake();
}

void IoLoop::shutdown() {
  {
    std::lock_guard guard(postedMutex_);
    stopping_ = true;
  }
  wait_.wake();
  if (thread_.joinable()) thread_.join();
}

IoLoop::TimerId IoLoop::schedule(Clock::time_point due, Task task) {
  const TimerId id = nextTimerId_++;
  timers_.emplace(id, std::move(task));
  dueTimes_.push(Due{due, id});
  return id;
}

void IoLoop::cancel(TimerId id) {
  timers_.erase(id);
}

void IoLoop::startTransfer(CURL* easy, TransferDone done) {
  // Adding asks for a timeout of zero through onCurlTimer: the transfer starts on the next turn.
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    post([done = std::move(done)]() mutable { done(CURLE_FAILED_INIT); });
    return;
  }
  transfers_.emplace(easy, std::move(done));
}

int IoLoop::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
  static_cast<IoLoop*>(self)->wait_.watch(socket, what);
  return 0;
}

int IoLoop::onCurlTimer(CURLM*, long timeoutMs, void* self) {
  auto& loop = *static_cast<IoLoop*>(self);
  if (timeoutMs < 0) {
    loop.curlDeadline_.reset();
  } else {
    loop.curlDeadline_ = Clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  return 0;
}

void IoLoop::run() {
  loopThread_.store(std::this_thread::get_id());
  while (runPosted()) {
    runDueTimers();
    runCurlTimeout();
    finishTransfers();
    bool moreWork = false;
    {
      std::lock_guard guard(postedMutex_);
      moreWork = !posted_.empty() || stopping_;
    }
    const auto now = Clock::now();
    if (!dueTimes_.empty() && dueTimes_.top().at <= now) moreWork = true;
    if (curlDeadline_ && *curlDeadline_ <= now) moreWork = true;
    // Sockets are looked at on every turn, without waiting when work is already due: a loop
    // that always had a timer due (short intervals on a slow machine) would otherwise never
    // read a reply.
    waitForEvents(moreWork);
  }
  abandonEverything();
}

void IoLoop::waitForEvents(bool workDue) {
  if (!workDue) setWakeTime();
  wait_.wait(!workDue, &IoLoop::onReady, this);
  finishTransfers();
}

void IoLoop::onReady(void* self, curl_socket_t socket, int readiness) {
  int running = 0;
  const CURLMcode code =
      curl_multi_socket_action(static_cast<IoLoop*>(self)->multi_, socket, readiness, &running);
  if (code != CURLM_OK) reportRefusal("a socket action", code);
}

bool IoLoop::runPosted() {
  std::vector<Task> batch;
  {
    std::lock_guard guard(postedMutex_);
    if (stopping_) return false;
    batch.swap(posted_);
  }
  for (Task& task : batch) task();
  return true;
}

void IoLoop::runDueTimers() {
  const Clock::time_point now = Clock::now();
  while (!dueTimes_.empty() && dueTimes_.top().at <= now) {
    const TimerId id = dueTimes_.top().id;
    dueTimes_.pop();
    auto entry = timers_.find(id);
    if (entry == timers_.end()) continue;  // cancelled
    Task task = std::move(entry->second);
    timers_.erase(entry);
    task();
  }
}

void IoLoop::runCurlTimeout() {
  if (!curlDeadline_ || *curlDeadline_ > Clock::now()) return;
  curlDeadline_.reset();
  int running = 0;
  const CURLMcode code = curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  if (code != CURLM_OK) reportRefusal("a timeout action", code);
}

void IoLoop::setWakeTime() {
  while (!dueTimes_.empty() && !timers_.contains(dueTimes_.top().id)) dueTimes_.pop();
  std::optional<Clock::time_point> next = curlDeadline_;
  if (!dueTimes_.empty() && (!next || dueTimes_.top().at < *next)) next = dueTimes_.top().at;
  wait_.wakeAt(next);
}

void IoLoop::finishTransfers() {
  // Completions may start new transfers; collect first so that the multi
  // handle's message queue is not changed while it is read.
  std::vector<std::pair<CURL*, CURLcode>> ended;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE)
      ended.emplace_back(message->easy_handle, message->data.result);
  }
  for (auto [easy, code] : ended) {
    // Refused only for a handle that is not in this multi handle: the completion still runs.
    if (const CURLMcode removed = curl_multi_remove_handle(multi_, easy); removed != CURLM_OK) {
      reportRefusal("removing an ended transfer", removed);
    }
    auto node = transfers_.extract(easy);
    if (!node.empty()) node.mapped()(code);
  }
}

void IoLoop::abandonEverything() {
  for (auto& [easy, done] : transfers_) {
    if (const CURLMcode removed = curl_multi_remove_handle(multi_, easy); removed != CURLM_OK) {
      reportRefusal("removing an abandoned transfer", removed);
    }
  }
  // Completions own what their transfers used (handles, buffers); destroying
  // them unrun releases it all after the handles have left the multi handle.
  auto transfers = std::move(transfers_);
  transfers.clear();
  timers_.clear();
  dueTimes_ = {};
  std::vector<Task> posted;
  {
    std::lock_guard guard(postedMutex_);
    posted.swap(posted_);
  }
}
}  // namespace quorvane::platform
