// The label groups (filter values) that the label endpoint serves per task type.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvane::fake {

class LabelBook {
 public:
  void set(std::string_view taskType, nlohmann::json filterArray);
  std::string reply(std::string_view taskType) const;

  // Stage, subject and item type groups built from the catalogue; used for any task type
  // that has no groups of its own.
  static nlohmann::ordered_json defaultFilters();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::ordered_json, std::less<>> filters_;
};

}  // namespace quorvane::fake
