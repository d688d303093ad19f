#include "platform/records.h"

#include "platform/json_reading.h"

namespace quorvane::platform {

using json_reading::RecordReader;
using nlohmann::json;

namespace {

Result<TaskItem> readTaskItem(const json& value) {
  TaskItem item;
  auto done = RecordReader(value, "TaskItem")
                  .integer("taskID", item.TaskID)
                  .integer("clueID", item.ClueID)
                  .text("brief", item.Brief)
                  .integer("step", item.Step)
                  .integer("subject", item.Subject)
                  .integer("state", item.State)
                  .text("stepName", item.StepName)
                  .text("subjectName", item.SubjectName)
                  .integer("clueType", item.ClueType)
                  .text("clueTypeName", item.ClueTypeName)
                  .text("stateName", item.StateName)
                  .text("createTime", item.CreateTime)
                  .text("dispatchTime", item.DispatchTime)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return item;
}

Result<TaskListData> readTaskListData(const json& value) {
  TaskListData data;
  auto done = RecordReader(value, "TaskListData")
                  .integer("total", data.Total)
                  .list("list", data.List, readTaskItem)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return data;
}

Result<Subject> readSubject(const json& value) {
  Subject subject;
  auto done =
      RecordReader(value, "Subject").integer("id", subject.ID).text("name", subject.Name).finish();
  if (!done) return std::unexpected(done.error());
  return subject;
}

Result<Filter> readFilter(const json& value) {
  Filter filter;
  auto done = RecordReader(value, "Filter")
                  .text("id", filter.ID)
                  .text("name", filter.Name)
                  .text("type", filter.Type)
                  .list("list", filter.List, readSubject)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return filter;
}

Result<LabelData> readLabelData(const json& value) {
  LabelData data;
  auto done = RecordReader(value, "LabelData").list("filter", data.Filter, readFilter).finish();
  if (!done) return std::unexpected(done.error());
  return data;
}

Result<UserInfoData> readUserInfoData(const json& value) {
  UserInfoData data;
  auto done = RecordReader(value, "UserInfoData")
                  .textList("roleLinks", data.RoleLinks)
                  .textList("roleNames", data.RoleNames)
                  .text("userName", data.UserName)
                  .text("avatar", data.Avatar)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return data;
}

// Every reply shares the envelope; only the reader of `data` differs.
template <class Reply, class ReadData>
Result<Reply> decodeEnvelope(std::string_view body, std::string_view record, ReadData readData) {
  auto value = json_reading::parseSingleValue(body);
  if (!value) return std::unexpected(value.error());
  Reply reply;
  auto done = RecordReader(*value, record)
                  .integer("errno", reply.Errno)
                  .text("errmsg", reply.Errmsg)
                  .record("data", reply.Data, readData)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return reply;
}

template <class T, class Write>
json listOrNull(const OptionalList<T>& list, Write write) {
  if (!list) return nullptr;
  auto out = json::array();
  for (const auto& element : *list) out.push_back(write(element));
  return out;
}

json toJson(const Subject& subject) {
  return {{"id", subject.ID}, {"name", subject.Name}};
}

json toJson(const Filter& filter) {
  return {{"id", filter.ID},
          {"name", filter.Name},
          {"type", filter.Type},
          {"list", listOrNull(filter.List, [](const Subject& s) { return toJson(s); })}};
}

json textListOrNull(const OptionalList<std::string>& list) {
  return listOrNull(list, [](const std::string& s) { return json(s); });
}

}  // namespace

Result<TaskListResponse> decodeTaskListResponse(std::string_view body) {
  return decodeEnvelope<TaskListResponse>(body, "TaskListResponse", readTaskListData);
}

Result<ClaimResponse> decodeClaimResponse(std::string_view body) {
  // `data` has no fixed shape: any value is taken, numbers as doubles.
  return decodeEnvelope<ClaimResponse>(
      body, "ClaimResponse",
      [](const json& value) -> Result<json> { return json_reading::numbersAsDoubles(value); });
}

Result<LabelResponse> decodeLabelResponse(std::string_view body) {
  return decodeEnvelope<LabelResponse>(body, "LabelResponse", readLabelData);
}

Result<UserInfoResponse> decodeUserInfoResponse(std::string_view body) {
  return decodeEnvelope<UserInfoResponse>(body, "UserInfoResponse", readUserInfoData);
}

json toJson(const TaskItem& item) {
  return {{"taskID", item.TaskID},
          {"clueID", item.ClueID},
          {"brief", item.Brief},
          {"step", item.Step},
          {"subject", item.Subject},
          {"state", item.State},
          {"stepName", item.StepName},
          {"subjectName", item.SubjectName},
          {"clueType", item.ClueType},
          {"clueTypeName", item.ClueTypeName},
          {"stateName", item.StateName},
          {"createTime", item.CreateTime},
          {"dispatchTime", item.DispatchTime}};
}

json toJson(const TaskListResponse& reply) {
  json data = {{"total", reply.Data.Total},
               {"list", listOrNull(reply.Data.List, [](const TaskItem& i) { return toJson(i); })}};
  return {{"errno", reply.Errno}, {"errmsg", reply.Errmsg}, {"data", std::move(data)}};
}

json toJson(const ClaimResponse& reply) {
  return {{"errno", reply.Errno}, {"errmsg", reply.Errmsg}, {"data", reply.Data}};
}

json toJson(const LabelData& data) {
  return {{"filter", listOrNull(data.Filter, [](const Filter& f) { return toJson(f); })}};
}

json toJson(const LabelResponse& reply) {
  return {{"errno", reply.Errno}, {"errmsg", reply.Errmsg}, {"data", toJson(reply.Data)}};
}

json toJson(const UserInfoData& data) {
  return {{"roleLinks", textListOrNull(data.RoleLinks)},
          {"roleNames", textListOrNull(data.RoleNames)},
          {"userName", data.UserName},
          {"avatar", data.Avatar}};
}

json toJson(const UserInfoResponse& reply) {
  return {{"errno", reply.Errno}, {"errmsg", reply.Errmsg}, {"data", toJson(reply.Data)}};
}

}  // namespace quorvane::platform
