#include "tools/sandbox/fresh_items.h"

#include <charconv>
#include <string>

#include "tools/sandbox/endpoint_route.h"
#include "tools/sandbox/sandbox_items.h"

namespace quorvane::fake {
namespace {

// Far from the sandbox's ids, so that both can share a pool without meeting.
constexpr std::int64_t kFirstTaskId = 910000001;
constexpr std::int64_t kFirstClueId = 7100001;

// The query's value for `key` when it is a non-zero number; a filter of 0 or none takes anything,
// so the item keeps `fallback`.
std::int64_t wantedOr(const std::map<std::string, std::string, std::less<>>& query,
                      std::string_view key, std::int64_t fallback) {
  const auto found = query.find(key);
  if (found == query.end()) return fallback;
  const std::string& text = found->second;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size() && value != 0 ? value : fallback;
}

}  // namespace

std::vector<Item> FreshItemMaker::make(std::string_view rawQuery, std::size_t count) {
  const auto query = parseQuery(rawQuery);
  const std::string now = formatLocalTime(std::chrono::system_clock::now());
  const std::int64_t first = made_.fetch_add(static_cast<std::int64_t>(count));
  std::vector<Item> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t n = first + static_cast<std::int64_t>(i);
    Item item;
    item.taskID = kFirstTaskId + n;
    item.clueID = kFirstClueId + n;
    item.brief = "新题 " + std::to_string(n + 1);
    item.step = wantedOr(query, "step", item.step);
    item.subject = wantedOr(query, "subject", item.subject);
    item.clueType = wantedOr(query, "clueType", item.clueType);
    item.createTime = now;
    item.dispatchTime = now;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace quorvane::fake
