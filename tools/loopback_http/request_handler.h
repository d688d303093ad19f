// What the loopback server asks of whoever answers its requests, whatever HTTP version carried
// them: HTTP/1.1 (http_server.cpp) or HTTP/2 (h2_session.cpp).
#pragma once

#include <chrono>
#include <cstdint>

#include "tools/loopback_http/http_request_parser.h"
#include "tools/loopback_http/http_response.h"
#include "tools/loopback_http/paced_body.h"

namespace quorvane::loopback {

struct ConnectionInfo {
  std::uint64_t number = 0;  // 1-based, in accept order
  bool tls = false;
  // The TLS handshake resumed a session of an earlier connection (a ticket or a cached id).
  bool tlsResumed = false;
  bool http2 = false;  // the TLS handshake chose h2
  // In handle(): this request's 1-based place among the connection's requests, in the order
  // they came in whole. 0 in connectionReady().
  std::uint64_t requestOrdinal = 0;
};

struct ServerReply {
  enum class Action {
    Answer,
    Hang,
    Reset,        // the whole connection, with a TCP reset
    ResetStream,  // HTTP/2: this stream only (RST_STREAM); HTTP/1 has none, so it is Reset there
  };
  Action action = Action::Answer;
  HttpResponse response;
  std::chrono::milliseconds delay{0};
  BodyPacing pacing{};       // how an answer's body goes out
  std::uint64_t ticket = 0;  // handed back to replyGoingOut
};

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // Called on a connection's thread as soon as a whole request is in; must be thread-safe.
  virtual ServerReply handle(HttpRequest request, const ConnectionInfo& connection) = 0;
  // Called right before an answer's bytes are written.
  virtual void replyGoingOut(std::uint64_t ticket) = 0;
  // Called on a connection's thread once its TLS handshake (if any) is done, before its first
  // request.
  virtual void connectionReady(const ConnectionInfo&) {}
};

}  // namespace quorvane::loopback
