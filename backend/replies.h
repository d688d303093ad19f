#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/wire_times.h"
#include "claim/auto_claim_config.h"
#include "wire/record_description.h"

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

}  // namespace quorvane::backend

namespace quorvane::wire {

template <>
struct Described<backend::MultiTaskResponse> {
  static constexpr std::string_view pageName = "MultiTaskResponse";
  static constexpr StatusKeys statusKeys = StatusKeys::Lower;
  static auto fields() {
    return std::tuple(field("taskId", &backend::MultiTaskResponse::TaskID).unlessEmpty());
  }
};

template <>
struct Described<backend::AutoClaimResponse> {
  static constexpr std::string_view pageName = "AutoClaimResponse";
  static constexpr StatusKeys statusKeys = StatusKeys::Lower;
  static auto fields() {
    return std::tuple(field("taskId", &backend::AutoClaimResponse::TaskID).unlessEmpty());
  }
};

template <>
struct Described<backend::TaskInfo> {
  static constexpr std::string_view pageName = "TaskInfo";
  static auto fields() {
    using T = backend::TaskInfo;
    return std::tuple(field("id", &T::ID), field("accountName", &T::AccountName),
                      field("config", &T::Config).pageOptional(), field("status", &T::Status),
                      field("createdAt", &T::CreatedAt).pageOptional());
  }
};

template <>
struct Described<backend::MultiTaskListResponse> {
  static constexpr std::string_view pageName = "MultiTaskListResponse";
  static constexpr StatusKeys statusKeys = StatusKeys::Lower;
  static auto fields() {
    return std::tuple(field("tasks", &backend::MultiTaskListResponse::Tasks));
  }
};

template <>
struct Described<backend::AutoClaimStatusResponse> {
  static constexpr std::string_view pageName = "AutoClaimStatusResponse";
  static constexpr StatusKeys statusKeys = StatusKeys::Lower;
  static auto fields() {
    using R = backend::AutoClaimStatusResponse;
    return std::tuple(field("isActive", &R::IsActive),
                      field("successfulClaims", &R::SuccessfulClaims),
                      field("lastError", &R::LastError));
  }
};

}  // namespace quorvane::wire
