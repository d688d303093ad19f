// Blocking forms of the platform calls, for tests: each waits on the test's
// own thread for the reply that comes from the loop.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "platform/io_loop.h"
#include "platform/platform_client.h"

namespace quorvane::platform::testing {

// A running loop; a test cannot go on without one, so a loop the system refuses ends the test
// program with the reason.
inline std::unique_ptr<IoLoop> startLoop() {
  auto loop = IoLoop::create();
  if (!loop) {
    fmt::print(stderr, "no I/O loop: {}\n", loop.error().message);
    std::abort();
  }
  return std::move(*loop);
}

// Starts a call with a reply callback and waits for the reply. The callback
// owns the promise, so a reply the loop drops unrun breaks it: get() throws
// std::future_error instead of waiting forever.
template <class T, class Start>
Result<T> await(Start start) {
  std::promise<Result<T>> promise;
  auto reply = promise.get_future();
  start([promise = std::move(promise)](Result<T> outcome) mutable {
    promise.set_value(std::move(outcome));
  });
  return reply.get();
}

// A client on a loop of its own, with the four requests and the raw exchange
// as blocking calls that name the base address each time.
class BlockingClient {
 public:
  explicit BlockingClient(ClientOptions options = {}) : http_(*loop_, std::move(options)) {}

  Result<TaskListResponse> GetAuditTaskList(const ListQuery& query, std::string_view baseUrl,
                                            std::string_view cookie) const {
    return await<TaskListResponse>(
        [&](auto reply) { on(baseUrl).GetAuditTaskList(query, cookie, std::move(reply)); });
  }
  Result<ClaimResponse> ClaimAuditTask(std::span<const std::string> ids, std::string_view taskType,
                                       std::string_view baseUrl, std::string_view cookie) const {
    return await<ClaimResponse>(
        [&](auto reply) { on(baseUrl).ClaimAuditTask(ids, taskType, cookie, std::move(reply)); });
  }
  Result<LabelResponse> GetAuditTaskLabel(std::string_view taskType, std::string_view baseUrl,
                                          std::string_view cookie) const {
    return await<LabelResponse>(
        [&](auto reply) { on(baseUrl).GetAuditTaskLabel(taskType, cookie, std::move(reply)); });
  }
  Result<UserInfoResponse> GetUserInfo(std::string_view baseUrl, std::string_view cookie) const {
    return await<UserInfoResponse>(
        [&](auto reply) { on(baseUrl).GetUserInfo(cookie, std::move(reply)); });
  }
  Result<HttpResponse> send(HttpRequest request) const {
    return await<HttpResponse>(
        [&](auto reply) { http_.send(std::move(request), std::move(reply)); });
  }

  IoLoop& loop() { return *loop_; }
  const HttpClient& http() const { return http_; }

 private:
  PlatformClient on(std::string_view baseUrl) const {
    return PlatformClient(http_, std::string(baseUrl));
  }

  std::unique_ptr<IoLoop> loop_ = startLoop();
  HttpClient http_;
};

}  // namespace quorvane::platform::testing
