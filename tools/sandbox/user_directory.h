// The user profiles that the user-info endpoint serves, keyed by login cookie.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::fake {

class UserDirectory {
 public:
  // `data` is the profile object as JSON text.
  void add(std::string cookie, std::string data);
  // False when nobody is registered: then the fixture does not ask who is calling.
  bool anyone() const;
  bool knows(const std::optional<std::string>& cookieHeader) const;
  std::string reply(const std::optional<std::string>& cookieHeader) const;

 private:
  // Index into users_, or none.
  std::optional<std::size_t> findLocked(const std::optional<std::string>& cookieHeader) const;

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> users_;  // cookie, dumped profile data
};

// A registered cookie matches a request's Cookie header when the two are equal, or when every
// name=value pair of the registered one is among the header's pairs (a browser's whole cookie
// line carries more than the session cookie).
bool cookieMatches(std::string_view registered, std::string_view header);

}  // namespace quorvane::fake
