#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// The platform's reply records. Every reply begins with the envelope
// (errno, errmsg, data). A list is either absent (missing or null in the reply)
// or present, possibly empty; the two are told apart because callers treat an
// absent item list as a refused fetch and an empty one as an empty page.
namespace quorvane::reply_reading {
class ReplyParser;
}  // namespace quorvane::reply_reading

namespace quorvane::platform {

template <class T>
using OptionalList = std::optional<std::vector<T>>;

struct TaskItem {
  std::int64_t TaskID = 0;
  std::int64_t ClueID = 0;
  std::string Brief;
  std::int64_t Step = 0;
  std::int64_t Subject = 0;
  std::int64_t State = 0;
  std::string StepName;
  std::string SubjectName;
  std::int64_t ClueType = 0;
  std::string ClueTypeName;
  std::string StateName;
  std::string CreateTime;
  std::string DispatchTime;
};

struct TaskListData {
  std::int64_t Total = 0;
  OptionalList<TaskItem> List;
};

struct TaskListResponse {
  std::int64_t Errno = 0;
  std::string Errmsg;
  TaskListData Data;
};

// `Data` has no fixed shape: it is held as the reply carried it, with every
// number turned into a double. A null value stands for "absent".
struct ClaimResponse {
  std::int64_t Errno = 0;
  std::string Errmsg;
  nlohmann::json Data;
};

struct Subject {
  std::int64_t ID = 0;
  std::string Name;
};

struct Filter {
  std::string ID;
  std::string Name;
  std::string Type;
  OptionalList<Subject> List;
};

// Named outside LabelData, whose field of the same name would hide the type.
using FilterList = OptionalList<Filter>;

struct LabelData {
  FilterList Filter;
};

struct LabelResponse {
  std::int64_t Errno = 0;
  std::string Errmsg;
  LabelData Data;
};

struct UserInfoData {
  OptionalList<std::string> RoleLinks;
  OptionalList<std::string> RoleNames;
  std::string UserName;
  std::string Avatar;
};

struct UserInfoResponse {
  std::int64_t Errno = 0;
  std::string Errmsg;
  UserInfoData Data;
};

// Decoders: the body must hold exactly one JSON value; see reply_parse.h and reply_reader.h for
// the rules. A failure is the reader's error and no record. The client decodes with its loop's
// parser; the forms without one, for tests and tools, set up a parser of their own each time.
Result<TaskListResponse> decodeTaskListResponse(std::string_view body,
                                                reply_reading::ReplyParser& parser);
Result<ClaimResponse> decodeClaimResponse(std::string_view body,
                                          reply_reading::ReplyParser& parser);
Result<LabelResponse> decodeLabelResponse(std::string_view body,
                                          reply_reading::ReplyParser& parser);
Result<UserInfoResponse> decodeUserInfoResponse(std::string_view body,
                                                reply_reading::ReplyParser& parser);
Result<TaskListResponse> decodeTaskListResponse(std::string_view body);
Result<ClaimResponse> decodeClaimResponse(std::string_view body);
Result<LabelResponse> decodeLabelResponse(std::string_view body);
Result<UserInfoResponse> decodeUserInfoResponse(std::string_view body);

// Writers, with the platform's own keys; absent lists and data are written as null.
nlohmann::json toJson(const TaskItem& item);
nlohmann::json toJson(const TaskListResponse& reply);
nlohmann::json toJson(const ClaimResponse& reply);
nlohmann::json toJson(const LabelData& data);
nlohmann::json toJson(const LabelResponse& reply);
nlohmann::json toJson(const UserInfoData& data);
nlohmann::json toJson(const UserInfoResponse& reply);

}  // namespace quorvane::platform
