#include "platform/request_lanes.h"

#include <algorithm>

#include "platform/connection_policy.h"

namespace quorvane::platform {

std::string hostKey(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  const std::size_t authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  const std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  std::string key(url.substr(0, authorityEnd));
  std::ranges::transform(key, key.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return key;
}

RequestLanes::Entry RequestLanes::enter(std::string host, bool tls, Urgency urgency) {
  if (!tls) return {.ticket = {}, .startNow = true};
  Entry entry{.ticket = {std::move(host), urgency}, .startNow = true};
  Host& lane = hosts_[entry.ticket.host];
  if (lane.ceiling == 0) lane.ceiling = connections::kSerialStart;
  if (urgency == Urgency::Urgent) return entry;
  // Arrival order is kept: a request never overtakes one that waits.
  entry.startNow = lane.waiting.empty() && mayStartRoutine(lane);
  if (entry.startNow) {
    ++lane.routineUnderWay;
    entry.ticket.holdsPlace = true;
  }
  return entry;
}

void RequestLanes::park(const Ticket& ticket, Start start) {
  hosts_[ticket.host].waiting.push_back(std::move(start));
}

void RequestLanes::admitted(Ticket& ticket) {
  ticket.holdsPlace = ticket.urgency == Urgency::Routine && !ticket.host.empty();
}

bool RequestLanes::mayStartRoutine(const Host& host) {
  // Each HTTP/1.1 request under way holds a connection; over HTTP/2 they are streams of one.
  const bool belowCap =
      host.routineUnderWay + host.routineStalled < connections::kMaxRoutinePerHost;
  switch (host.transport) {
    case HostTransport::Multiplexed:
      return true;
    case HostTransport::Serial:
      return belowCap && host.routineUnderWay < host.ceiling;
    case HostTransport::Unknown:
      return belowCap && host.routineUnderWay == 0;
  }
  return false;
}

std::vector<RequestLanes::Start> RequestLanes::admitWaiting(Host& host) {
  std::vector<Start> ready;
  while (!host.waiting.empty() && mayStartRoutine(host)) {
    ++host.routineUnderWay;  // the ticket is marked by admitted() as the request starts
    ready.push_back(std::move(host.waiting.front()));
    host.waiting.pop_front();
  }
  return ready;
}

std::vector<RequestLanes::Start> RequestLanes::leave(const Ticket& ticket,
                                                     std::optional<HostTransport> learned) {
  if (ticket.host.empty()) return {};
  auto found = hosts_.find(ticket.host);
  if (found == hosts_.end()) return {};
  Host& host = found->second;
  if (ticket.stalled && host.routineStalled > 0) --host.routineStalled;
  if (ticket.holdsPlace && host.routineUnderWay > 0) {
    --host.routineUnderWay;
    // Requests waited while this one was under way: the load needs one more connection.
    if (!host.waiting.empty()) {
      host.ceiling = std::min(host.ceiling + 1, connections::kSerialMax);
    }
  }
  // A host may change what it offers (a new front end); the latest answer tells.
  if (learned && *learned != HostTransport::Unknown) host.transport = *learned;
  return admitWaiting(host);
}

std::vector<RequestLanes::Start> RequestLanes::stalled(Ticket& ticket) {
  if (!ticket.holdsPlace) return {};
  ticket.holdsPlace = false;
  auto found = hosts_.find(ticket.host);
  if (found == hosts_.end()) return {};
  Host& host = found->second;
  if (host.routineUnderWay > 0) --host.routineUnderWay;
  ticket.stalled = true;
  ++host.routineStalled;
  return admitWaiting(host);
}

HostTransport RequestLanes::transport(const std::string& host) const {
  auto found = hosts_.find(host);
  return found == hosts_.end() ? HostTransport::Unknown : found->second.transport;
}

std::size_t RequestLanes::waiting(const std::string& host) const {
  auto found = hosts_.find(host);
  return found == hosts_.end() ? 0 : found->second.waiting.size();
}

std::size_t RequestLanes::ceiling(const std::string& host) const {
  auto found = hosts_.find(host);
  return found == hosts_.end() ? 0 : found->second.ceiling;
}

}  // namespace quorvane::platform
