#include "tools/sandbox/user_directory.h"

#include <algorithm>

#include "tools/sandbox/header_text.h"
#include "tools/sandbox/platform_reply.h"

namespace quorvane::fake {
namespace {

std::vector<std::string_view> cookiePairs(std::string_view header) {
  std::vector<std::string_view> pairs;
  while (!header.empty()) {
    const std::size_t semicolon = header.find(';');
    const std::string_view pair = trimBlanks(header.substr(0, semicolon));
    if (!pair.empty()) pairs.push_back(pair);
    if (semicolon == std::string_view::npos) break;
    header.remove_prefix(semicolon + 1);
  }
  return pairs;
}

}  // namespace

bool cookieMatches(std::string_view registered, std::string_view header) {
  if (registered == header) return true;
  const std::vector<std::string_view> wanted = cookiePairs(registered);
  const std::vector<std::string_view> sent = cookiePairs(header);
  return !wanted.empty() && std::ranges::all_of(wanted, [&](std::string_view pair) {
    return std::ranges::find(sent, pair) != sent.end();
  });
}

void UserDirectory::add(std::string cookie, std::string data) {
  std::lock_guard lock(mutex_);
  users_.emplace_back(std::move(cookie), std::move(data));
}

bool UserDirectory::anyone() const {
  std::lock_guard lock(mutex_);
  return !users_.empty();
}

bool UserDirectory::knows(const std::optional<std::string>& cookieHeader) const {
  std::lock_guard lock(mutex_);
  return findLocked(cookieHeader).has_value();
}

std::optional<std::size_t> UserDirectory::findLocked(
    const std::optional<std::string>& cookieHeader) const {
  if (!cookieHeader || cookieHeader->empty()) return std::nullopt;
  for (std::size_t i = 0; i < users_.size(); ++i) {
    if (users_[i].first == *cookieHeader) return i;
  }
  for (std::size_t i = 0; i < users_.size(); ++i) {
    if (cookieMatches(users_[i].first, *cookieHeader)) return i;
  }
  return std::nullopt;
}

std::string UserDirectory::reply(const std::optional<std::string>& cookieHeader) const {
  std::string data;
  {
    std::lock_guard lock(mutex_);
    const std::optional<std::size_t> index = findLocked(cookieHeader);
    if (!index) return notLoggedInReply();
    data = users_[*index].second;
  }
  return envelope(0, "", nlohmann::ordered_json::parse(data));
}

}  // namespace quorvane::fake
