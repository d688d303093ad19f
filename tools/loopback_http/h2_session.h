// HTTP/2 on one accepted TLS connection whose handshake chose h2: many requests at once, each on
// its own stream, every one of them answered on the connection's own thread. Delays, drips and
// hangs of one stream hold none of the others up: they are deadlines the session waits for
// beside the socket.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvane::loopback {

class SocketStream;
class RequestHandler;
class StopSignal;
struct ConnectionInfo;
struct RequestLimits;

inline constexpr unsigned kHttp2MaxConcurrentStreams = 100;

// How the session keeps the server's bookkeeping of busy connections.
struct SessionActivity {
  std::function<bool()> busy;  // the first request in progress; false: the server wants it gone
  std::function<void()> idle;  // no request in progress any more
};

struct SessionRules {
  const RequestLimits& limits;
  // After this many requests the session says GOAWAY, finishes what it took and ends; 0: never.
  std::size_t requestsPerConnection = 0;
};

enum class SessionEnd { Closed, Reset };

// Until the peer leaves, the server stops (it shuts the socket down), the session has said GOAWAY
// and finished its streams, or a reply asks for the connection to end with a TCP reset
// (SessionEnd::Reset, which the caller then carries out).
SessionEnd serveHttp2(SocketStream& stream, RequestHandler& handler, const ConnectionInfo& info,
                      const SessionRules& rules, const StopSignal& stop,
                      const SessionActivity& activity);

}  // namespace quorvane::loopback
