/*
 * Decides, from one answer, whether a request is finished, fails or goes on, and builds the
 * request for the next hop. Final answers are sorted out first, then the redirect limit, then the
 * new address; only after these is `current` copied and trimmed. Sending the hop and counting it
 * are left to the caller.
 */
#include "platform/redirect_policy.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane::platform {

namespace {

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<std::optional<HttpRequest>> nextHop(const HttpRequest& current, const UrlParts& first,
                                           long status, std::string_view location,
                                           int redirectsSoFar) {
  if (!isRedirect(status) || location.empty()) return std::optional<HttpRequest>{};
  const std::string describe = fmt::format("{} \"{}\"", current.method, current.url);
  if (redirectsSoFar >= kMaxRedirects) {
    return fail(ErrorKind::Transport,
                fmt::format("{}: stopped after {} redirects", describe, kMaxRedirects));
  }
  auto next = parseUrl(std::string(location));
  if (!next) {
    return fail(ErrorKind::Transport,
                fmt::format("{}: redirect: {}", describe, next.error().message));
  }

  // Referer goes by the hop just answered, the cookie below by where the request started, so the
  // two schemes are kept apart.
  const std::string_view scheme = quickScheme(current.url).value_or("http");
  const bool toPlainHttp = next->scheme == "http";
  // A login sent in the clear could be read by anyone on the path; a request
  // that began encrypted never downgrades it.
  const bool keepCookie =
      sameHostOrSubdomain(first.host, next->host) && !(first.scheme == "https" && toPlainHttp);
  const bool toGet = (status == 301 || status == 302 || status == 303) && current.method != "GET" &&
                     current.method != "HEAD";

  // Starting from current's headers means a Cookie dropped once stays off if hop is passed in as
  // the next current.
  HttpRequest hop = current;
  std::erase_if(hop.headers, [&](const HttpHeader& header) {
    return header.name == "Referer" || (!keepCookie && header.name == "Cookie") ||
           (toGet && header.name == "Content-Type");
  });
  // The old Referer was erased above, so at most one is present.
  if (!(scheme == "https" && toPlainHttp)) hop.headers.push_back({"Referer", current.url});
  if (toGet) {
    hop.method = "GET";
    hop.body.clear();
    hop.hasBody = false;
  }
  hop.url = std::string(location);
  return std::optional<HttpRequest>(std::move(hop));
}

}  // namespace quorvane::platform
