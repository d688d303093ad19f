#include "platform/records.h"

#include <fmt/format.h>

#include "platform/json_reading.h"
#include "platform/reply_parse.h"
#include "platform/reply_parser.h"
#include "platform/reply_reader.h"

namespace quorvane::platform {

using nlohmann::json;
using reply_reading::Failure;
using reply_reading::FieldReader;
using reply_reading::Read;
using reply_reading::Value;

namespace {

// Every error a decoder returns is made here, from the reader's report, so that what
// a caller learns of a failed decode is decided in one place. The texts name declared records,
// fields and JSON kinds; of the reply itself they show at most the reader's short lastRead.
Error decodeError(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::NotJson: {
      // Offset and last read are optional: with 12 and x the text begins "json: parse error at
      // offset 12: " and ends "; last read: 'x'"; without them only the reason follows.
      std::string text = "json: parse error";
      if (failure.offset) text += fmt::format(" at offset {}", *failure.offset);
      text += ": " + failure.reason;
      if (failure.lastRead) text += fmt::format("; last read: '{}'", *failure.lastRead);
      return Error{std::move(text)};
    }
    case Failure::Kind::TooDeep:
      return Error{fmt::format("json: nested deeper than {} levels", json_reading::kMaxNesting)};
    case Failure::Kind::RecordOfWrongKind:
      return Error{
          fmt::format("json: cannot read {} into record {}", failure.found, failure.record)};
    case Failure::Kind::FieldOfWrongKind:
      return Error{fmt::format("json: cannot read {} into field {}.{} of type {}", failure.found,
                               failure.record, failure.key, failure.wanted)};
    case Failure::Kind::ElementOfWrongKind:
      return Error{fmt::format("json: cannot read {} into an element of {}.{} of type {}",
                               failure.found, failure.record, failure.key, failure.wanted)};
  }
  // Reached only when kind holds none of the values above, since each case returns. A new kind
  // gets this general text until it has a case.
  return Error{"json: cannot read the reply"};
}

Read<TaskItem> readTaskItem(Value value) {
  TaskItem item;
  // The chain fills item field by field and finish() gives the outcome, so item may be handed on
  // only after done has been checked.
  auto done = FieldReader(value, "TaskItem")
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
  if (!done) return std::unexpected(std::move(done.error()));
  return item;
}

Read<TaskListData> readTaskListData(Value value) {
  TaskListData data;
  // readTaskItem reads the elements of `list`, and one that fails, such as a taskID of 1.5, fails
  // the whole reply.
  auto done = FieldReader(value, "TaskListData")
                  .integer("total", data.Total)
                  .list("list", data.List, readTaskItem)
                  .finish();
  if (!done) return std::unexpected(std::move(done.error()));
  return data;
}

Read<Subject> readSubject(Value value) {
  Subject subject;
  auto done =
      FieldReader(value, "Subject").integer("id", subject.ID).text("name", subject.Name).finish();
  if (!done) return std::unexpected(std::move(done.error()));
  return subject;
}

Read<Filter> readFilter(Value value) {
  Filter filter;
  auto done = FieldReader(value, "Filter")
                  .text("id", filter.ID)
                  .text("name", filter.Name)
                  .text("type", filter.Type)
                  .list("list", filter.List, readSubject)
                  .finish();
  if (!done) return std::unexpected(std::move(done.error()));
  return filter;
}

Read<LabelData> readLabelData(Value value) {
  LabelData data;
  // Three readers nest here: the groups go to readFilter, which hands its own list to readSubject.
  // A wrong kind at the bottom comes back through both before it reaches decodeReply.
  auto done = FieldReader(value, "LabelData").list("filter", data.Filter, readFilter).finish();
  if (!done) return std::unexpected(std::move(done.error()));
  return data;
}

Read<UserInfoData> readUserInfoData(Value value) {
  UserInfoData data;
  auto done = FieldReader(value, "UserInfoData")
                  .textList("roleLinks", data.RoleLinks)
                  .textList("roleNames", data.RoleNames)
                  .text("userName", data.UserName)
                  .text("avatar", data.Avatar)
                  .finish();
  if (!done) return std::unexpected(std::move(done.error()));
  return data;
}

// `data` of a claim reply has no fixed shape: any value is taken, numbers as doubles.
Read<json> readGenericData(Value value) {
  // A double holds every whole number exactly only up to 2^53, so an id of 9007199254740993 comes
  // out as 9007199254740992 here, while the typed records keep it.
  return reply_reading::toJsonWithDoubles(value);
}

// Every reply shares the envelope; only the reader of `data` differs.
template <class Reply, class ReadData>
Result<Reply> readReply(simdjson::dom::parser& parser, std::string_view body,
                        std::string_view record, ReadData readData) {
  auto root = reply_reading::parse(parser, body);
  if (!root) return std::unexpected(decodeError(root.error()));
  Reply reply;
  auto done = FieldReader(*root, record)
                  .integer("errno", reply.Errno)
                  .text("errmsg", reply.Errmsg)
                  .record("data", reply.Data, readData)
                  .finish();
  if (!done) return std::unexpected(decodeError(done.error()));
  return reply;
}

// The records own copies of what they read, so the parser's buffers are free once it returns.
template <class Reply, class ReadData>
Result<Reply> decodeReply(std::string_view body, reply_reading::ReplyParser& parser,
                          std::string_view record, ReadData readData) {
  auto reply = readReply<Reply>(parser.get(), body, record, readData);
  parser.done();
  return reply;
}

template <class T, class Write>
json listOrNull(const OptionalList<T>& list, Write write) {
  if (!list) return nullptr;
  // Starts as an array, not as a default json, which is null: an empty list must come out as []
  // and stay distinct from an absent one.
  auto out = json::array();
  for (const auto& element : *list) out.push_back(write(element));
  return out;
}

json toJson(const Subject& subject) {
  // nlohmann::json turns a brace list into an object when every element is a pair whose first part
  // is a string; otherwise it becomes an array.
  return {{"id", subject.ID}, {"name", subject.Name}};
}

json toJson(const Filter& filter) {
  // The lambda picks the overload: toJson is overloaded, so its bare name could not be deduced as
  // listOrNull's Write.
  return {{"id", filter.ID},
          {"name", filter.Name},
          {"type", filter.Type},
          {"list", listOrNull(filter.List, [](const Subject& s) { return toJson(s); })}};
}

json textListOrNull(const OptionalList<std::string>& list) {
  return listOrNull(list, [](const std::string& s) { return json(s); });
}

}  // namespace

Result<TaskListResponse> decodeTaskListResponse(std::string_view body,
                                                reply_reading::ReplyParser& parser) {
  return decodeReply<TaskListResponse>(body, parser, "TaskListResponse", readTaskListData);
}

Result<TaskListResponse> decodeTaskListResponse(std::string_view body) {
  reply_reading::ReplyParser fresh;
  return decodeTaskListResponse(body, fresh);
}

Result<ClaimResponse> decodeClaimResponse(std::string_view body,
                                          reply_reading::ReplyParser& parser) {
  return decodeReply<ClaimResponse>(body, parser, "ClaimResponse", readGenericData);
}

Result<ClaimResponse> decodeClaimResponse(std::string_view body) {
  reply_reading::ReplyParser fresh;
  return decodeClaimResponse(body, fresh);
}

Result<LabelResponse> decodeLabelResponse(std::string_view body,
                                          reply_reading::ReplyParser& parser) {
  return decodeReply<LabelResponse>(body, parser, "LabelResponse", readLabelData);
}

Result<LabelResponse> decodeLabelResponse(std::string_view body) {
  reply_reading::ReplyParser fresh;
  return decodeLabelResponse(body, fresh);
}

Result<UserInfoResponse> decodeUserInfoResponse(std::string_view body,
                                                reply_reading::ReplyParser& parser) {
  return decodeReply<UserInfoResponse>(body, parser, "UserInfoResponse", readUserInfoData);
}

Result<UserInfoResponse> decodeUserInfoResponse(std::string_view body) {
  reply_reading::ReplyParser fresh;
  return decodeUserInfoResponse(body, fresh);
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
  // TaskListData has no writer of its own, so its object is built here and then moved into the
  // envelope, not copied.
  json data = {{"total", reply.Data.Total},
               {"list", listOrNull(reply.Data.List, [](const TaskItem& i) { return toJson(i); })}};
  return {{"errno", reply.Errno}, {"errmsg", reply.Errmsg}, {"data", std::move(data)}};
}

json toJson(const ClaimResponse& reply) {
  // Data may be null already, which is how an absent value is written. Its decoded numbers are
  // doubles, so a 2 in the reply is dumped as 2.0.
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
