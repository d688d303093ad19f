#include "app/runtime_download.h"

#include <future>
#include <utility>

#include "platform/http_client.h"

namespace quorvane::app {

platform::HttpResult<std::string> downloadWithin(platform::IoLoop& loop, const std::string& address,
                                                 platform::ClientOptions limits) {
  if (loop.onLoopThread()) {
    return std::unexpected(
        platform::HttpFailure{{"a download cannot wait on its own loop's thread"}});
  }
  std::promise<Result<platform::HttpResponse>> outcome;
  auto arrived = outcome.get_future();
  {
    const platform::HttpClient client(loop, std::move(limits));
    platform::HttpRequest request;
    request.url = address;
    client.send(std::move(request),
                [outcome = std::move(outcome)](Result<platform::HttpResponse> response) mutable {
                  outcome.set_value(std::move(response));
                });
  }
  // The client always answers within the request limit; only a loop shutting
  // down drops the answer unrun, which breaks the promise.
  Result<platform::HttpResponse> response = fail(ErrorKind::Cancelled, "the program is ending");
  try {
    response = arrived.get();
  } catch (const std::future_error&) {
  }
  if (!response) return std::unexpected(platform::HttpFailure{std::move(response.error())});
  if (response->status != 200) {
    return std::unexpected(platform::HttpFailure{
        {"the server answered " + std::to_string(response->status), ErrorKind::HttpStatus},
        response->status});
  }
  return std::move(response->body);
}

}  // namespace quorvane::app
