#include "bench/connection_figures.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>

namespace quorvane::bench {

ConnectionFigures connectionFigures(const std::vector<TimedRequest>& requests) {
  ConnectionFigures figures;
  std::unordered_set<std::uint64_t> seen;
  std::size_t lists = 0;
  for (const TimedRequest& request : requests) {  // in arrival order
    const bool opening = seen.insert(request.connection).second;
    if (request.kind == RequestKind::List) ++lists;
    if (request.kind != RequestKind::Claim) continue;
    ++figures.claims;
    figures.claimsOpeningAConnection += opening ? 1 : 0;
    if (lists >= 2) {
      ++figures.laterClaims;
      figures.laterClaimsOpeningAConnection += opening ? 1 : 0;
    }
  }
  figures.connections = seen.size();
  return figures;
}

std::size_t listsWithin(const std::vector<TimedRequest>& requests, std::int64_t fromNs,
                        std::int64_t windowNs) {
  std::size_t count = 0;
  for (const TimedRequest& request : requests) {
    if (request.kind == RequestKind::List && request.receivedNs >= fromNs &&
        request.receivedNs < fromNs + windowNs) {
      ++count;
    }
  }
  return count;
}

std::size_t openConnectionsTo(std::uint16_t port) {
  std::size_t count = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the header
    while (std::getline(file, line)) {
      // "  0: 0100007F:9C40 0100007F:4A38 01 ..." : local, remote, state (01 established)
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const auto colon = remote.rfind(':');
      if (colon == std::string::npos || state != "01") continue;
      if (std::stoul(remote.substr(colon + 1), nullptr, 16) == port) ++count;
    }
  }
  return count;
}

}  // namespace quorvane::bench
