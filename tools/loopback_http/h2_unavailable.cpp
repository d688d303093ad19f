// A build without nghttp2 (a Windows build whose dependency prefix lacks it): ALPN never offers
// h2 there (alpn.cpp asks http2Built()), so no connection ever reaches serveHttp2.
#include "tools/loopback_http/alpn.h"
#include "tools/loopback_http/h2_session.h"

namespace quorvane::loopback {

bool http2Built() {
  return false;
}

SessionEnd serveHttp2(SocketStream&, RequestHandler&, const ConnectionInfo&, const SessionRules&,
                      const StopSignal&, const SessionActivity&) {
  return SessionEnd::Closed;
}

}  // namespace quorvane::loopback
