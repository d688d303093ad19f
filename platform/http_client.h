#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "common/error.h"
#include "platform/http_types.h"
#include "platform/io_loop.h"

namespace quorvane::platform {

struct ClientState;  // the client's libcurl share, idle handles and trust; see http_client.cpp

// Sends requests on an I/O loop and follows their redirects (redirect_policy.h)
// under one deadline for the whole request.
//
// Cheap to copy; copies share one connection cache, kept apart from every other
// client's, so that a connection verified under one trust setting is never
// reused by a client with another. Any thread may send. Writes no log.
class HttpClient {
 public:
  // Runs on the loop thread, exactly once, unless the loop shuts down first:
  // then it is destroyed unrun.
  using Done = std::move_only_function<void(Result<HttpResponse>)>;

  // `loop` must outlive every send; the client may outlive the loop.
  explicit HttpClient(IoLoop& loop, ClientOptions options = {});

  // `done` never runs inside send(), not even for a request refused at once.
  void send(HttpRequest request, Done done) const;

  // A header value with a control character other than tab could split the
  // request; such a request is refused before anything is sent.
  static bool isSafeHeaderValue(std::string_view value);

  IoLoop& loop() const { return *loop_; }

 private:
  IoLoop* loop_;
  std::shared_ptr<ClientState> state_;
};

}  // namespace quorvane::platform
