// Replies that a test ordered in place of the endpoints' usual behaviour.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tools/sandbox/fake_platform.h"

namespace quorvane::fake {

class ReplyScript {
 public:
  void setStanding(Endpoint endpoint, Reply reply);
  void queue(Endpoint endpoint, Reply reply, std::size_t times);
  void route(std::string path, Reply reply);
  void clear();

  // The reply for a request: a queued one for its endpoint (used up), else the endpoint's
  // standing one, else a route for its path, else Reply::usual().
  Reply pick(std::optional<Endpoint> endpoint, std::string_view path);

 private:
  struct Queued {
    Reply reply;
    std::size_t remaining;
  };
  struct EndpointScript {
    std::deque<Queued> queued;
    std::optional<Reply> standing;
  };
  static constexpr std::size_t kEndpoints = 4;

  std::mutex mutex_;
  std::array<EndpointScript, kEndpoints> endpoints_;
  std::map<std::string, Reply, std::less<>> routes_;
};

}  // namespace quorvane::fake
