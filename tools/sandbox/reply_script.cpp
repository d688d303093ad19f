#include "tools/sandbox/reply_script.h"

namespace quorvane::fake {

void ReplyScript::setStanding(Endpoint endpoint, Reply reply) {
  std::lock_guard lock(mutex_);
  endpoints_[static_cast<std::size_t>(endpoint)].standing = std::move(reply);
}

void ReplyScript::queue(Endpoint endpoint, Reply reply, std::size_t times) {
  if (times == 0) return;
  std::lock_guard lock(mutex_);
  endpoints_[static_cast<std::size_t>(endpoint)].queued.push_back(Queued{std::move(reply), times});
}

void ReplyScript::route(std::string path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_.insert_or_assign(std::move(path), std::move(reply));
}

void ReplyScript::clear() {
  std::lock_guard lock(mutex_);
  endpoints_ = {};
  routes_.clear();
}

Reply ReplyScript::pick(std::optional<Endpoint> endpoint, std::string_view path) {
  std::lock_guard lock(mutex_);
  if (endpoint) {
    EndpointScript& script = endpoints_[static_cast<std::size_t>(*endpoint)];
    if (!script.queued.empty()) {
      Queued& next = script.queued.front();
      Reply reply = next.reply;
      if (--next.remaining == 0) script.queued.pop_front();
      return reply;
    }
    if (script.standing) return *script.standing;
  }
  const auto route = routes_.find(path);
  if (route != routes_.end()) return route->second;
  return Reply::usual();
}

}  // namespace quorvane::fake
