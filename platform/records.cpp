#include "platform/records.h"

#include <type_traits>

#include "platform/json_reading.h"
#include "platform/json_tape.h"
#include "platform/tape_reader.h"

namespace quorvane::platform {

using json_reading::RecordReader;
using json_tape::TapeReader;
using nlohmann::json;

namespace {

// Each record is read by one function written once for both readers: the tape reader of
// the fast path and the tree reader that decides everything the fast path gives up on.
template <class Reader>
Result<TaskItem> readTaskItem(const typename Reader::Value& value) {
  TaskItem item;
  auto done = Reader(value, "TaskItem")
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

template <class Reader>
Result<TaskListData> readTaskListData(const typename Reader::Value& value) {
  TaskListData data;
  auto done = Reader(value, "TaskListData")
                  .integer("total", data.Total)
                  .list("list", data.List, readTaskItem<Reader>)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return data;
}

template <class Reader>
Result<Subject> readSubject(const typename Reader::Value& value) {
  Subject subject;
  auto done =
      Reader(value, "Subject").integer("id", subject.ID).text("name", subject.Name).finish();
  if (!done) return std::unexpected(done.error());
  return subject;
}

template <class Reader>
Result<Filter> readFilter(const typename Reader::Value& value) {
  Filter filter;
  auto done = Reader(value, "Filter")
                  .text("id", filter.ID)
                  .text("name", filter.Name)
                  .text("type", filter.Type)
                  .list("list", filter.List, readSubject<Reader>)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return filter;
}

template <class Reader>
Result<LabelData> readLabelData(const typename Reader::Value& value) {
  LabelData data;
  auto done = Reader(value, "LabelData").list("filter", data.Filter, readFilter<Reader>).finish();
  if (!done) return std::unexpected(done.error());
  return data;
}

template <class Reader>
Result<UserInfoData> readUserInfoData(const typename Reader::Value& value) {
  UserInfoData data;
  auto done = Reader(value, "UserInfoData")
                  .textList("roleLinks", data.RoleLinks)
                  .textList("roleNames", data.RoleNames)
                  .text("userName", data.UserName)
                  .text("avatar", data.Avatar)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return data;
}

// `data` of a claim reply has no fixed shape: any value is taken, numbers as doubles.
template <class Reader>
Result<json> readGenericData(const typename Reader::Value& value) {
  if constexpr (std::is_same_v<Reader, TapeReader>) {
    auto converted = json_tape::toJsonWithDoubles(value);
    if (!converted) return fail("the fast reader gave up");
    return std::move(*converted);
  } else {
    return json_reading::numbersAsDoubles(value);
  }
}

template <class Reply, class Reader, class ReadData>
Result<Reply> readEnvelope(const typename Reader::Value& value, std::string_view record,
                           ReadData readData) {
  Reply reply;
  auto done = Reader(value, record)
                  .integer("errno", reply.Errno)
                  .text("errmsg", reply.Errmsg)
                  .record("data", reply.Data, readData)
                  .finish();
  if (!done) return std::unexpected(done.error());
  return reply;
}

// Every reply shares the envelope; only the reader of `data` differs. Ordinary replies are
// read from a tape; anything the tape path gives up on is read again from the full tree, which
// is also what words the errors.
template <class Reply, class ReadFast, class ReadTree>
Result<Reply> decodeEnvelope(std::string_view body, DecodePath path, std::string_view record,
                             ReadFast readFast, ReadTree readTree) {
  auto tape = path == DecodePath::Auto ? json_tape::Tape::scan(body) : std::nullopt;
  if (tape) {
    auto fast = readEnvelope<Reply, TapeReader>(json_tape::Value{&*tape, 0}, record, readFast);
    if (fast) return fast;
  }
  auto value = json_reading::parseSingleValue(body);
  if (!value) return std::unexpected(value.error());
  return readEnvelope<Reply, RecordReader>(*value, record, readTree);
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

Result<TaskListResponse> decodeTaskListResponse(std::string_view body, DecodePath path) {
  return decodeEnvelope<TaskListResponse>(
      body, path, "TaskListResponse", readTaskListData<TapeReader>, readTaskListData<RecordReader>);
}

Result<ClaimResponse> decodeClaimResponse(std::string_view body, DecodePath path) {
  return decodeEnvelope<ClaimResponse>(body, path, "ClaimResponse", readGenericData<TapeReader>,
                                       readGenericData<RecordReader>);
}

Result<LabelResponse> decodeLabelResponse(std::string_view body, DecodePath path) {
  return decodeEnvelope<LabelResponse>(body, path, "LabelResponse", readLabelData<TapeReader>,
                                       readLabelData<RecordReader>);
}

Result<UserInfoResponse> decodeUserInfoResponse(std::string_view body, DecodePath path) {
  return decodeEnvelope<UserInfoResponse>(
      body, path, "UserInfoResponse", readUserInfoData<TapeReader>, readUserInfoData<RecordReader>);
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
