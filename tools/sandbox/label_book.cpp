#include "tools/sandbox/label_book.h"

#include <span>

#include "tools/sandbox/catalogue.h"
#include "tools/sandbox/platform_reply.h"

namespace quorvane::fake {
namespace {

nlohmann::ordered_json group(std::string_view id, std::string_view name,
                             std::span<const Option> options) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Option& option : options) {
    nlohmann::ordered_json entry;
    entry["id"] = option.id;
    entry["name"] = option.name;
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json result;
  result["id"] = id;
  result["name"] = name;
  result["type"] = "select";
  result["list"] = std::move(list);
  return result;
}

}  // namespace

nlohmann::ordered_json LabelBook::defaultFilters() {
  nlohmann::ordered_json filters = nlohmann::ordered_json::array();
  filters.push_back(group("step", "学段", kSteps));
  filters.push_back(group("subject", "学科", kSubjects));
  filters.push_back(group("clueType", "类型", kClueTypes));
  return filters;
}

void LabelBook::set(std::string_view taskType, nlohmann::json filterArray) {
  std::lock_guard lock(mutex_);
  filters_.insert_or_assign(std::string(taskType),
                            nlohmann::ordered_json::parse(filterArray.dump()));
}

std::string LabelBook::reply(std::string_view taskType) const {
  nlohmann::ordered_json data;
  {
    std::lock_guard lock(mutex_);
    const auto found = filters_.find(taskType);
    if (found != filters_.end()) {
      data["filter"] = found->second;
      return envelope(0, "", std::move(data));
    }
  }
  data["filter"] = defaultFilters();
  return envelope(0, "", std::move(data));
}

}  // namespace quorvane::fake
