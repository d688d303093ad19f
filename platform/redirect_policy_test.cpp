// The redirect rules on their own: what each hop's answer makes of the request, without sockets.
#include "platform/redirect_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::platform {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// check() looks for part of this value in failure texts, so the two must be changed together.
constexpr const char* kCookie = "sid=REDIRECT-POLICY-SECRET-COOKIE-77";
constexpr const char* kBody = R"({"taskIDs":[1]})";

// Order is kept, so the comparisons also fix where a header stands in the request.
Headers namesAndValues(const std::vector<HttpHeader>& headers) {
  Headers out;
  for (const auto& header : headers) out.emplace_back(header.name, header.value);
  return out;
}

HttpRequest post(std::string url, Headers extra = {}) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  // These three headers are always present and extras go behind them; the expected lists rely on
  // this order.
  request.headers = {
      {"Content-Type", "application/json"}, {"Cookie", kCookie}, {"User-Agent", "ua"}};
  for (auto& [name, value] : extra) request.headers.push_back({name, value});
  request.body = kBody;
  request.hasBody = true;
  return request;
}

HttpRequest get(std::string url, Headers extra = {}) {
  // The method is left at HttpRequest's default, which the tests below take to be GET, and no body
  // is set.
  HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Cookie", kCookie}, {"User-Agent", "ua"}};
  for (auto& [name, value] : extra) request.headers.push_back({name, value});
  return request;
}

UrlParts partsOf(const std::string& url) {
  auto parts = parseUrl(url);
  // A bad URL in a test is reported here but does not stop it; the blank UrlParts lets the rest
  // run without reading a missing value.
  EXPECT_TRUE(parts.has_value()) << url;
  return parts.value_or(UrlParts{});
}

// Either the answer is final, or this hop follows, or the request fails.
struct Expected {
  enum class Is { Final, Follow, Failure };
  // Final needs no other field, so a default-built Expected already describes a final answer.
  Is is = Is::Final;
  // Follow: the whole next hop.
  std::string method{};
  std::string url{};
  Headers headers{};
  std::string body{};
  bool hasBody = false;
  // Failure: the whole text and its kind.
  std::string error{};
  ErrorKind kind = ErrorKind::Invalid;
};

Expected finalAnswer() {
  return {};
}

Expected follow(std::string method, std::string url, Headers headers, bool withBody) {
  // Positional, so it depends on the order of the members in Expected; error and kind keep their
  // defaults, as a followed hop has none. The body is either kBody in full or empty, in step with
  // hasBody.
  return {Expected::Is::Follow, std::move(method),     std::move(url),
          std::move(headers),   withBody ? kBody : "", withBody};
}

Expected failure(std::string error, ErrorKind kind) {
  Expected expected;
  expected.is = Expected::Is::Failure;
  expected.error = std::move(error);
  expected.kind = kind;
  return expected;
}

struct RedirectCase {
  const char* name;
  HttpRequest current;
  std::string first;  // the address the request started at
  long status;
  std::string location;
  // Hops already followed before this answer: 9 still allows one more, 10 is the limit.
  int redirectsSoFar;
  Expected expected;
};

void check(const RedirectCase& c) {
  SCOPED_TRACE(c.name);
  const auto next = nextHop(c.current, partsOf(c.first), c.status, c.location, c.redirectsSoFar);
  switch (c.expected.is) {
    case Expected::Is::Final:
      ASSERT_TRUE(next.has_value()) << next.error().message;
      EXPECT_FALSE(next->has_value()) << (*next)->url;
      break;
    case Expected::Is::Follow: {
      ASSERT_TRUE(next.has_value()) << next.error().message;
      ASSERT_TRUE(next->has_value());
      const HttpRequest& hop = **next;
      EXPECT_EQ(hop.method, c.expected.method);
      EXPECT_EQ(hop.url, c.expected.url);
      EXPECT_EQ(namesAndValues(hop.headers), c.expected.headers);
      EXPECT_EQ(hop.body, c.expected.body);
      EXPECT_EQ(hop.hasBody, c.expected.hasBody);
      break;
    }
    case Expected::Is::Failure:
      ASSERT_FALSE(next.has_value()) << (*next ? (*next)->url : "final");
      EXPECT_EQ(next.error().message, c.expected.error);
      EXPECT_EQ(next.error().kind, c.expected.kind);
      EXPECT_EQ(next.error().message.find("SECRET-COOKIE"), std::string::npos);
      break;
  }
}

const std::string kA = "http://platform.example/a";
const std::string kB = "http://platform.example/b";
const std::string kSecureA = "https://platform.example/a";

TEST(NextHop, OnlyRedirectStatusesWithALocationAreFollowed) {
  const RedirectCase cases[] = {
      {"200 with a Location", get(kA), kA, 200, kB, 0, finalAnswer()},
      {"201 Created names the new thing", post(kA), kA, 201, kB, 0, finalAnswer()},
      {"300 Multiple Choices", get(kA), kA, 300, kB, 0, finalAnswer()},
      {"304 Not Modified", get(kA), kA, 304, kB, 0, finalAnswer()},
      {"404", get(kA), kA, 404, kB, 0, finalAnswer()},
      {"302 without Location", get(kA), kA, 302, "", 0, finalAnswer()},
      {"307 without Location", post(kA), kA, 307, "", 0, finalAnswer()},
      {"302 without Location at the limit", get(kA), kA, 302, "", 10, finalAnswer()},
      {"200 at the limit", get(kA), kA, 200, kB, 10, finalAnswer()},
  };
  for (const auto& c : cases) check(c);
}

TEST(NextHop, SeeOtherStatusesTurnAPostIntoABodilessGetAndTheOthersRepeatIt) {
  const Headers asGet{{"Cookie", kCookie}, {"User-Agent", "ua"}, {"Referer", kA}};
  const Headers asPost{{"Content-Type", "application/json"},
                       {"Cookie", kCookie},
                       {"User-Agent", "ua"},
                       {"Referer", kA}};
  const RedirectCase cases[] = {
      {"301", post(kA), kA, 301, kB, 0, follow("GET", kB, asGet, false)},
      {"302", post(kA), kA, 302, kB, 0, follow("GET", kB, asGet, false)},
      {"303", post(kA), kA, 303, kB, 0, follow("GET", kB, asGet, false)},
      {"307", post(kA), kA, 307, kB, 0, follow("POST", kB, asPost, true)},
      {"308", post(kA), kA, 308, kB, 0, follow("POST", kB, asPost, true)},
      {"GET stays GET on 303", get(kA), kA, 303, kB, 0, follow("GET", kB, asGet, false)},
      {"GET stays GET on 307", get(kA), kA, 307, kB, 0, follow("GET", kB, asGet, false)},
  };
  for (const auto& c : cases) check(c);
}

TEST(NextHop, CookieFollowsOnlyToTheFirstHostOrItsSubdomainsAndNeverDownToPlainHttp) {
  auto kept = [](const std::string& from, const std::string& to) {
    return follow("GET", to, {{"Cookie", kCookie}, {"User-Agent", "ua"}, {"Referer", from}}, false);
  };
  auto dropped = [](const std::string& from, const std::string& to) {
    return follow("GET", to, {{"User-Agent", "ua"}, {"Referer", from}}, false);
  };
  const std::string api = "http://api.platform.example/x";
  const std::string apiRoot = "http://api.platform.example/a";
  const std::string secureB = "https://platform.example/b";
  const RedirectCase cases[] = {
      {"same host", get(kA), kA, 302, kB, 0, kept(kA, kB)},
      {"same host, other port", get(kA), kA, 302, "http://platform.example:8080/b", 0,
       kept(kA, "http://platform.example:8080/b")},
      {"host in capitals", get(kA), kA, 302, "http://PLATFORM.example/b", 0,
       kept(kA, "http://PLATFORM.example/b")},
      {"sub-domain", get(kA), kA, 302, api, 0, kept(kA, api)},
      {"other host", get(kA), kA, 302, "http://other.example/b", 0,
       dropped(kA, "http://other.example/b")},
      {"host ending in the first host's name", get(kA), kA, 302, "http://evilplatform.example/b", 0,
       dropped(kA, "http://evilplatform.example/b")},
      {"parent domain", get(apiRoot), apiRoot, 302, kB, 0, dropped(apiRoot, kB)},
      // The first host decides, not the hop just answered.
      {"back to a sub-domain from another host", get("http://other.example/b"), kA, 302, api, 1,
       kept("http://other.example/b", api)},
      {"http to https, same host", get(kA), kA, 302, secureB, 0, kept(kA, secureB)},
      {"https to https, same host", get(kSecureA), kSecureA, 302, secureB, 0,
       kept(kSecureA, secureB)},
      {"https to http, same host", get(kSecureA), kSecureA, 302, kB, 0,
       follow("GET", kB, {{"User-Agent", "ua"}}, false)},
      // Started on https, already on another https address of the host: still never to http.
      {"https, https, then http", get(secureB), kSecureA, 302, "http://platform.example/c", 1,
       follow("GET", "http://platform.example/c", {{"User-Agent", "ua"}}, false)},
  };
  for (const auto& c : cases) check(c);
}

TEST(NextHop, RefererNamesThePreviousAddressOnceAndNeverGoesFromHttpsToHttp) {
  const RedirectCase cases[] = {
      {"first hop", get(kA), kA, 302, kB, 0,
       follow("GET", kB, {{"Cookie", kCookie}, {"User-Agent", "ua"}, {"Referer", kA}}, false)},
      // The hop before this one sent a Referer of its own: it is replaced, not added to.
      {"third hop", get(kB, {{"Referer", kA}}), kA, 302, "http://platform.example/c", 2,
       follow("GET", "http://platform.example/c",
              {{"Cookie", kCookie}, {"User-Agent", "ua"}, {"Referer", kB}}, false)},
      {"https to http, other host", get(kSecureA), kSecureA, 302, "http://other.example/b", 0,
       follow("GET", "http://other.example/b", {{"User-Agent", "ua"}}, false)},
      {"https to http drops an earlier Referer too", get(kSecureA, {{"Referer", kA}}), kA, 302,
       "http://other.example/b", 1,
       follow("GET", "http://other.example/b", {{"User-Agent", "ua"}}, false)},
      {"http to https", get(kA), kA, 302, "https://other.example/b", 0,
       follow("GET", "https://other.example/b", {{"User-Agent", "ua"}, {"Referer", kA}}, false)},
  };
  for (const auto& c : cases) check(c);
}

TEST(NextHop, TenRedirectsAreFollowedAndAnEleventhFails) {
  const Headers asGet{{"Cookie", kCookie}, {"User-Agent", "ua"}, {"Referer", kA}};
  const RedirectCase cases[] = {
      {"the tenth", get(kA), kA, 302, kB, 9, follow("GET", kB, asGet, false)},
      {"the eleventh", get(kA), kA, 302, kB, 10,
       failure(R"(GET "http://platform.example/a": stopped after 10 redirects)",
               ErrorKind::Transport)},
      {"the eleventh of a post", post(kA), kA, 307, kB, 10,
       failure(R"(POST "http://platform.example/a": stopped after 10 redirects)",
               ErrorKind::Transport)},
  };
  for (const auto& c : cases) check(c);
}

TEST(NextHop, ALocationThatIsNoHttpAddressFailsNamingTheRequest) {
  const std::string prefix = R"(POST "http://platform.example/a": redirect: )";
  struct Bad {
    std::string location;
    std::vector<std::string> namedAnyOf;  // what the text must say was wrong, one of these
  };
  const Bad cases[] = {
      // A scheme libcurl knows but the client refuses is named as such. The Windows build's
      // libcurl knows no scheme but http and https, so there its parser refuses it first.
      {"ftp://platform.example/b",
       {R"(unsupported protocol scheme "ftp")", R"("ftp://platform.example/b")"}},
      // Addresses libcurl's parser refuses are quoted.
      {"ws://platform.example/b", {R"("ws://platform.example/b")"}},
      {"file:///etc/passwd", {R"("file:///etc/passwd")"}},
      {"http://", {R"("http://")"}},
      {"http://exa mple.com/b", {R"("http://exa mple.com/b")"}},
      {"http://[::1/b", {R"("http://[::1/b")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto next = nextHop(post(kA), partsOf(kA), 302, c.location, 0);
    ASSERT_FALSE(next.has_value());
    const std::string& message = next.error().message;
    EXPECT_TRUE(message.starts_with(prefix)) << message;
    EXPECT_TRUE(std::ranges::any_of(c.namedAnyOf, [&](const std::string& named) {
      return message.find(named) != std::string::npos;
    })) << message;
    EXPECT_EQ(next.error().kind, ErrorKind::Transport);
  }
}

}  // namespace
}  // namespace quorvane::platform
