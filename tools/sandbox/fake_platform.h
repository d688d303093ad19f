// A fake of the work platform's four web endpoints on 127.0.0.1, over HTTP or HTTPS, for tests,
// benchmarks and the demo. See docs/fake-platform.md.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/sandbox/temporary_pem_file.h"

namespace quorvane::fake {

using Clock = std::chrono::steady_clock;
using Header = std::pair<std::string, std::string>;

inline constexpr std::string_view kAuditTask = "audittask";
inline constexpr std::string_view kProduceTask = "producetask";

// The cookie that sandbox mode registers for its demo user.
inline constexpr std::string_view kSandboxCookie = "sandbox_session=demo-worker";

// One work item, with every member that a list reply carries.
struct Item {
  std::int64_t taskID = 0;
  std::int64_t clueID = 0;
  std::string brief{};
  std::int64_t step = 1;
  std::int64_t subject = 2;
  std::int64_t state = 1;
  std::string stepName{};
  std::string subjectName{};
  std::int64_t clueType = 1;
  std::string clueTypeName{};
  std::string stateName{};
  std::string createTime{};
  std::string dispatchTime{};
};

struct UserProfile {
  std::string userName{};
  std::string avatar{};
  std::vector<std::string> roleNames{};
  std::vector<std::string> roleLinks{};
};

struct RecordedRequest {
  std::uint64_t connection = 0;  // 1-based number of the TCP connection that carried it
  bool tls = false;
  // Its connection's TLS session was resumed from an earlier connection's.
  bool tlsResumed = false;
  std::string httpVersion{};  // "HTTP/1.0", "HTTP/1.1" or "HTTP/2"
  // Its 1-based place among its connection's requests, in the order they came in whole: 1 is the
  // first request of its connection.
  std::uint64_t requestOnConnection = 0;
  std::string method{};
  std::string path{};             // without the query, exactly as sent (not percent-decoded)
  std::string query{};            // raw text after '?', empty when there was none
  std::vector<Header> headers{};  // arrival order, original letter case
  std::string body{};             // de-chunked when the request was chunked
  Clock::time_point receivedAt{};
  // Set just before the reply's bytes went to the socket; empty when no reply was written
  // (hang, reset, the fixture stopping during a delay).
  std::optional<Clock::time_point> repliedAt{};

  // The first header with this name, compared without letter case. Over HTTP/2 names arrive in
  // lower case, and the pseudo-headers (:authority and the rest) are not among the headers.
  std::optional<std::string> header(std::string_view name) const;
  bool http2() const { return httpVersion == "HTTP/2"; }
};

// A connection whose TLS handshake (if any) is done, in accept order.
struct ConnectionRecord {
  std::uint64_t number = 0;
  bool tls = false;
  bool tlsResumed = false;
  bool http2 = false;  // the handshake chose h2
};

struct ClaimRecord {
  std::string taskType{};
  std::int64_t id = 0;                  // taskID for audit items, clueID for production items
  std::optional<std::string> cookie{};  // the request's Cookie header, if it had one
  Clock::time_point at{};
};

enum class Endpoint { List, Claim, Label, UserInfo };
inline constexpr Endpoint kEveryEndpoint[] = {Endpoint::List, Endpoint::Claim, Endpoint::Label,
                                              Endpoint::UserInfo};

// What to answer to a request. Build one with the factories below.
struct Reply {
  enum class Action {
    Usual,   // what the endpoint normally answers (useful with a delay)
    Answer,  // status, headers and body given here
    Hang,    // never answer; the connection stays open until the fixture stops
    Reset,   // close the connection without answering, with a TCP reset
    // HTTP/2: reset this request's stream (RST_STREAM, INTERNAL_ERROR) and leave the connection
    // and its other streams alone. HTTP/1 has nothing smaller than the connection: Reset there.
    ResetStream,
  };

  Action action = Action::Usual;
  int status = 200;
  std::string body{};
  // Sent after the fixture's own headers; a Content-Type given here replaces the default one.
  std::vector<Header> headers{};
  std::chrono::milliseconds delay{0};
  // Pacing of the body (Answer and Usual): `dripBytes` bytes per `dripEvery`; 0 sends it at once.
  std::size_t dripBytes = 0;
  std::chrono::milliseconds dripEvery{0};
  // Reset the connection once the headers and this many body bytes are out.
  std::optional<std::size_t> resetAfterBytes{};
  // When set, the body is this many bytes of JSON white space ending in `null`, made while it
  // is written, so that a huge reply costs the fixture no memory.
  std::optional<std::size_t> bulkBytes{};

  static Reply usual() { return Reply{}; }
  static Reply answer(int status, std::string body, std::vector<Header> headers = {});
  static Reply json(nlohmann::json body, int status = 200);
  // An empty location sends the status without any Location header.
  static Reply redirect(int status, std::string location);
  static Reply hang();
  static Reply reset();
  static Reply resetStream();
  // The usual reply, its body sent `bytes` at a time, one step per `every`.
  static Reply drip(std::size_t bytes, std::chrono::milliseconds every);
  // The usual reply's headers and first `bytes` body bytes, then a TCP reset.
  static Reply resetAfter(std::size_t bytes);
  // A 200 whose body is `bytes` long (see bulkBytes).
  static Reply bulk(std::size_t bytes);

  Reply after(std::chrono::milliseconds wait) &&;
  // On any answer: the same pacing and cut as the factories above.
  Reply dripping(std::size_t bytes, std::chrono::milliseconds every) &&;
  Reply resettingAfter(std::size_t bytes) &&;
};

struct FakePlatformOptions {
  bool tls = false;
  // With tls: ALPN offers h2 before http/1.1, and a client that takes h2 gets HTTP/2 (up to 100
  // streams at once on one connection). Without it ALPN offers http/1.1 alone.
  bool http2 = false;
  // Requests one connection may carry before the fixture ends it: HTTP/1.1 answers the last with
  // "Connection: close", HTTP/2 says GOAWAY after it. 0: no limit.
  std::size_t requestsPerConnection = 0;
  std::uint16_t port = 0;  // 0: any free port
  bool sandbox = false;
  std::chrono::milliseconds sandboxInterval{2000};
  // Called once per request with its method and path; header values are never passed on.
  std::function<void(std::string_view method, std::string_view path)> onRequest{};
  // Items added to the pool just before each usual list reply is made, matching that list's
  // filters: every list request then finds this many items it has never seen.
  std::size_t freshItemsPerList = 0;
};

class FakePlatform {
 public:
  static std::expected<std::unique_ptr<FakePlatform>, std::string> start(
      FakePlatformOptions options = {});

  // Stops accepting, ends every connection (hung ones included) and joins every thread.
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // http://127.0.0.1:PORT; over TLS https://<tlsHost()>:PORT, a name this system's libcurl
  // verifies the certificate under (tls_host.h).
  std::string baseUrl() const;
  std::uint16_t port() const;
  bool tls() const;
  bool http2() const;              // h2 is offered
  std::string caCertPath() const;  // empty without TLS
  std::string caCertPem() const;   // empty without TLS

  std::vector<RecordedRequest> requests() const;
  void clearRequests();
  // TCP connections accepted since start, a failed TLS handshake's included.
  std::size_t connectionsAccepted() const;
  // Connections that got past their TLS handshake, in accept order.
  std::vector<ConnectionRecord> connections() const;

  // Items are listed in the order added. Adding an id that is already claimed keeps it claimed.
  void addItems(std::string_view taskType, std::vector<Item> items);
  std::vector<std::int64_t> claimedIds(std::string_view taskType) const;  // in claim order
  std::vector<ClaimRecord> claims() const;
  std::size_t unclaimedCount(std::string_view taskType) const;
  void setLabels(std::string_view taskType, nlohmann::json filterArray);
  // Once any user is registered, list, claim and label requests from unknown cookies are refused.
  void addUser(std::string cookie, UserProfile profile);
  void addUserData(std::string cookie, nlohmann::json data);

  // The standing reply of an endpoint, used until replaced or cleared.
  void script(Endpoint endpoint, Reply reply);
  // Replies for the next `times` requests to the endpoint, ahead of the standing one; queued
  // calls are used in the order made.
  void scriptNext(Endpoint endpoint, Reply reply, std::size_t times = 1);
  // A reply for any other path (exact match, query ignored), e.g. a redirect target.
  void routePath(std::string path, Reply reply);
  void clearScripts();
  // Gzip every reply body whose request's Accept-Encoding allows it.
  void setCompression(bool on);

 private:
  struct Impl;
  explicit FakePlatform(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_{};
};

}  // namespace quorvane::fake
