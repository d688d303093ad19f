#include "tools/sandbox/item_pool.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "tools/sandbox/endpoint_route.h"
#include "tools/sandbox/platform_reply.h"

namespace quorvane::fake {
namespace {

using OrderedJson = nlohmann::ordered_json;

std::int64_t integerParameter(const std::map<std::string, std::string, std::less<>>& query,
                              std::string_view key, std::int64_t fallback) {
  const auto found = query.find(key);
  if (found == query.end()) return fallback;
  const std::string& text = found->second;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size() ? value : fallback;
}

// A filter value of 0 (or none at all) lets every item through.
bool matchesFilter(std::int64_t wanted, std::int64_t actual) {
  return wanted == 0 || wanted == actual;
}

OrderedJson toJson(const Item& item) {
  OrderedJson json;
  json["taskID"] = item.taskID;
  json["clueID"] = item.clueID;
  json["brief"] = item.brief;
  json["step"] = item.step;
  json["subject"] = item.subject;
  json["state"] = item.state;
  json["stepName"] = item.stepName;
  json["subjectName"] = item.subjectName;
  json["clueType"] = item.clueType;
  json["clueTypeName"] = item.clueTypeName;
  json["stateName"] = item.stateName;
  json["createTime"] = item.createTime;
  json["dispatchTime"] = item.dispatchTime;
  return json;
}

}  // namespace

std::int64_t claimIdOf(std::string_view taskType, const Item& item) {
  return taskType == kProduceTask ? item.clueID : item.taskID;
}

void ItemPool::add(std::string_view taskType, std::vector<Item> items) {
  std::lock_guard lock(mutex_);
  auto found = pools_.find(taskType);
  if (found == pools_.end()) found = pools_.emplace(std::string(taskType), TaskPool{}).first;
  TaskPool& pool = found->second;
  for (Item& item : items) {
    pool.known.insert(claimIdOf(taskType, item));
    pool.items.push_back(std::move(item));
  }
}

void ItemPool::trim(std::string_view taskType, std::size_t keepUnclaimed) {
  std::lock_guard lock(mutex_);
  const auto found = pools_.find(taskType);
  if (found == pools_.end()) return;
  TaskPool& pool = found->second;
  std::erase_if(pool.items,
                [&](const Item& item) { return pool.claimed.contains(claimIdOf(taskType, item)); });
  if (pool.items.size() > keepUnclaimed) {
    pool.items.erase(
        pool.items.begin(),
        pool.items.begin() + static_cast<std::ptrdiff_t>(pool.items.size() - keepUnclaimed));
  }
}

std::vector<std::int64_t> ItemPool::claimedIds(std::string_view taskType) const {
  std::lock_guard lock(mutex_);
  std::vector<std::int64_t> ids;
  for (const ClaimRecord& claim : claims_) {
    if (claim.taskType == taskType) ids.push_back(claim.id);
  }
  return ids;
}

std::vector<ClaimRecord> ItemPool::claims() const {
  std::lock_guard lock(mutex_);
  return claims_;
}

std::size_t ItemPool::unclaimedCount(std::string_view taskType) const {
  std::lock_guard lock(mutex_);
  const auto found = pools_.find(taskType);
  if (found == pools_.end()) return 0;
  const TaskPool& pool = found->second;
  return static_cast<std::size_t>(std::ranges::count_if(pool.items, [&](const Item& item) {
    return !pool.claimed.contains(claimIdOf(taskType, item));
  }));
}

std::string ItemPool::listReply(std::string_view taskType, std::string_view rawQuery) const {
  const auto query = parseQuery(rawQuery);
  const std::int64_t step = integerParameter(query, "step", 0);
  const std::int64_t subject = integerParameter(query, "subject", 0);
  const std::int64_t clueType = integerParameter(query, "clueType", 0);
  const std::int64_t page = integerParameter(query, "pn", 1);
  const std::int64_t pageSize = integerParameter(query, "rn", 20);

  OrderedJson list = OrderedJson::array();
  std::int64_t total = 0;
  {
    std::lock_guard lock(mutex_);
    const auto found = pools_.find(taskType);
    if (found != pools_.end()) {
      const TaskPool& pool = found->second;
      const bool pageExists =
          page >= 1 && pageSize >= 1 && page <= std::numeric_limits<std::int64_t>::max() / pageSize;
      const std::int64_t first = pageExists ? (page - 1) * pageSize : 0;
      for (const Item& item : pool.items) {
        if (pool.claimed.contains(claimIdOf(taskType, item)) || !matchesFilter(step, item.step) ||
            !matchesFilter(subject, item.subject) || !matchesFilter(clueType, item.clueType)) {
          continue;
        }
        if (pageExists && total >= first && total < first + pageSize) list.push_back(toJson(item));
        ++total;
      }
    }
  }
  OrderedJson data;
  data["total"] = total;
  data["list"] = std::move(list);
  return envelope(0, "", std::move(data));
}

std::string ItemPool::claimReply(std::string_view taskType, std::string_view body,
                                 const std::optional<std::string>& cookie) {
  const std::string_view member = taskType == kProduceTask ? "clueIDs" : "taskIDs";
  // nlohmann reads a non-negative integer literal into a uint64 without a double in between.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains(member) ||
      !parsed[member].is_array() || parsed[member].empty()) {
    return envelope(kErrnoBadParameters, "参数错误", nullptr);
  }
  std::vector<std::uint64_t> ids;
  for (const nlohmann::json& id : parsed[member]) {
    if (!id.is_number_unsigned()) return envelope(kErrnoBadParameters, "参数错误", nullptr);
    ids.push_back(id.get<std::uint64_t>());
  }

  const Clock::time_point now = Clock::now();
  std::int64_t granted = 0;
  bool sawTaken = false;
  {
    std::lock_guard lock(mutex_);
    const auto found = pools_.find(taskType);
    for (const std::uint64_t wide : ids) {
      if (found == pools_.end() ||
          wide > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        continue;
      }
      TaskPool& pool = found->second;
      const auto id = static_cast<std::int64_t>(wide);
      if (!pool.known.contains(id)) continue;
      if (!pool.claimed.insert(id).second) {
        sawTaken = true;
        continue;
      }
      claims_.push_back(ClaimRecord{std::string(taskType), id, cookie, now});
      ++granted;
    }
  }
  if (granted == 0) {
    return sawTaken ? envelope(kErrnoAlreadyClaimed, "任务已被领取", nullptr)
                    : envelope(kErrnoNoSuchItem, "任务不存在", nullptr);
  }
  OrderedJson data;
  data["success"] = granted;
  return envelope(0, "", std::move(data));
}

}  // namespace quorvane::fake
