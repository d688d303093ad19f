#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "claim/auto_claim_config.h"

// The reply records of the bound operations, with their JSON forms.
namespace quorvane::backend {

struct MultiTaskResponse {
  bool Success = false;
  std::string Message;
  std::string TaskID;  // left out of the JSON when empty
};

struct TaskInfo {
  std::string ID;
  std::string AccountName;
  claim::AutoClaimConfig Config;
  claim::ClaimStatus Status;
  std::chrono::system_clock::time_point CreatedAt;
};

struct MultiTaskListResponse {
  bool Success = false;
  std::string Message;
  std::vector<TaskInfo> Tasks;  // written as [] when empty, never null
};

struct AutoClaimStatusResponse {
  bool Success = false;
  std::string Message;
  bool IsActive = false;
  std::int64_t SuccessfulClaims = 0;
  std::string LastError;
};

struct AutoClaimResponse {
  bool Success = false;
  std::string Message;
  std::string TaskID;  // left out of the JSON when empty
};

nlohmann::json toJson(const MultiTaskResponse& reply);
nlohmann::json toJson(const TaskInfo& info);
nlohmann::json toJson(const MultiTaskListResponse& reply);
nlohmann::json toJson(const AutoClaimStatusResponse& reply);
nlohmann::json toJson(const AutoClaimResponse& reply);

// RFC 3339 in local time with the zone offset ("Z" for UTC), up to nine
// fraction digits with trailing zeros dropped, none when the fraction is zero.
std::string rfc3339Local(std::chrono::system_clock::time_point when);

}  // namespace quorvane::backend
