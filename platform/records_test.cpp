/*
 * Checks the decoders and writers of the reply records through their public functions, with
 * literal JSON bodies. The decoder tests fix what is read, what counts as absent and what fails;
 * the writer tests fix how absence is written, and the last one sends a record out and back in.
 * The tests share no state and can run in any order.
 */
#include "platform/records.h"

#include <gtest/gtest.h>

namespace quorvane::platform {
namespace {

TEST(DecodeTaskList, ReadsEveryItemFieldAndIdsExactly) {
  auto reply = decodeTaskListResponse(R"({
    "errno": 0, "errmsg": "ok", "extra": {"ignored": [1, 2]},
    "data": {"total": 2, "list": [
      {"taskID": 9007199254740993, "clueID": -4, "brief": "化学复习", "step": 3, "subject": 4,
       "state": 5, "stepName": "高中", "subjectName": "化学", "clueType": 6, "clueTypeName": "题",
       "stateName": "待领取", "createTime": "2024-05-01 08:00:00",
       "dispatchTime": "2024-05-01 08:30:00", "unknown": {"x": 1.5}},
      null]}})");
  // Stops the test on failure: reading through -> from a result without a value would be undefined
  // behaviour.
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->Errmsg, "ok");
  EXPECT_EQ(reply->Data.Total, 2);
  ASSERT_TRUE(reply->Data.List.has_value());
  ASSERT_EQ(reply->Data.List->size(), 2u);
  const TaskItem& item = reply->Data.List->front();
  // 2^53 + 1, the first whole number a double cannot hold; it would read 9007199254740992 if the
  // id passed through one.
  EXPECT_EQ(item.TaskID, 9007199254740993LL);
  EXPECT_EQ(item.ClueID, -4);
  EXPECT_EQ(item.Brief, "化学复习");
  EXPECT_EQ(item.ClueType, 6);
  EXPECT_EQ(item.StateName, "待领取");
  EXPECT_EQ(item.DispatchTime, "2024-05-01 08:30:00");
  EXPECT_EQ(reply->Data.List->back().TaskID, 0);  // a null element is a zero item
}

TEST(DecodeTaskList, TellsAbsentListFromEmptyList) {
  struct Case {
    const char* body;
    bool present;
  };
  // Absence can arise at several levels: the list itself, the data object around it, or a body
  // that is only null. All of these decode without error and differ from [] only in has_value().
  const Case cases[] = {
      {R"({"errno":0,"data":{"list":[]}})", true},
      {R"({"errno":0,"data":{"list":null}})", false},
      {R"({"errno":0,"data":{}})", false},
      {R"({"errno":0,"data":null})", false},
      {R"({"errno":0})", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    auto reply = decodeTaskListResponse(c.body);
    ASSERT_TRUE(reply.has_value()) << c.body;
    EXPECT_EQ(reply->Data.List.has_value(), c.present) << c.body;
    if (c.present) {
      EXPECT_TRUE(reply->Data.List->empty());
    }
  }
}

TEST(DecodeTaskList, KeysMatchIgnoringLetterCaseWhenNoExactKey) {
  // No key here is spelled as the reader asks, in the envelope or in the data, so each value can
  // only come from the looser match.
  auto reply = decodeTaskListResponse(R"({"ErrNo": 7, "ERRMSG": "busy", "Data": {"LIST": []}})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Errno, 7);
  EXPECT_EQ(reply->Errmsg, "busy");
  EXPECT_TRUE(reply->Data.List.has_value());
}

TEST(DecodeTaskList, WrongKindAnywhereFailsTheWholeDecode) {
  // 1.0 and 1e3 are whole in value but written as floating-point numbers, and that is enough to
  // refuse them. 9223372036854775808 is 2^63, one more than int64 can hold. The wrong kinds sit at
  // different depths, from the body down to a field of a list element, and none may yield a partly
  // filled record.
  for (const char* body : {
           R"({"errno": "0"})",
           R"({"errno": 1.0})",
           R"({"errno": 0, "errmsg": 5})",
           R"({"errno": 0, "data": []})",
           R"({"errno": 0, "data": {"list": {}}})",
           R"({"errno": 0, "data": {"list": [{"taskID": 1.5}]}})",
           R"({"errno": 0, "data": {"list": [{"taskID": 1e3}]}})",
           R"({"errno": 0, "data": {"list": [{"taskID": "2"}]}})",
           R"({"errno": 0, "data": {"list": [{"taskID": 9223372036854775808}]}})",
           R"({"errno": 0, "data": {"list": [{"brief": 3}]}})",
           R"({"errno": 0, "data": {"list": [7]}})",
           R"([])",
           R"("text")",
           "<html><body>login</body></html>",
       }) {
    EXPECT_FALSE(decodeTaskListResponse(body).has_value()) << body;
  }
}

TEST(DecodeClaim, HoldsDataAsGenericValueWithDoubles) {
  auto success = decodeClaimResponse(R"({"errno":0,"data":{"success":2,"ids":[5]}})");
  ASSERT_TRUE(success.has_value());
  // The kind needs its own check, since nlohmann::json compares an integer 2 and a double 2.0 as
  // equal.
  ASSERT_TRUE(success->Data["success"].is_number_float());
  EXPECT_EQ(success->Data["success"].get<double>(), 2.0);
  EXPECT_TRUE(success->Data["ids"][0].is_number_float());

  struct Case {
    const char* body;
    nlohmann::json data;
  };
  // A missing `data` and a null one give the same null json, so callers cannot tell these two
  // apart.
  const Case cases[] = {
      {R"({"errno":0,"data":true})", true},
      {R"({"errno":0,"data":"done"})", "done"},
      {R"({"errno":0,"data":[1,"a"]})", nlohmann::json::array({1.0, "a"})},
      {R"({"errno":0,"data":null})", nullptr},
      {R"({"errno":3,"errmsg":"taken"})", nullptr},
  };
  for (const auto& c : cases) {
    auto reply = decodeClaimResponse(c.body);
    ASSERT_TRUE(reply.has_value()) << c.body;
    EXPECT_EQ(reply->Data, c.data) << c.body;
  }
}

TEST(DecodeClaim, RefusesDataNestedTooDeepInsteadOfOverflowingTheStack) {
  auto nestedData = [](std::size_t levels) {
    return R"({"errno":0,"data":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // 100 arrays inside the envelope object make 101 levels, within the limit of 512 that the
  // message below names.
  auto shallow = decodeClaimResponse(nestedData(100));
  ASSERT_TRUE(shallow.has_value()) << shallow.error().message;
  EXPECT_TRUE(shallow->Data.is_array());
  auto deep = decodeClaimResponse(nestedData(100000));
  ASSERT_FALSE(deep.has_value());
  // The exact text shows that depth stopped the decode, since the brackets are balanced and the
  // body is otherwise valid JSON.
  EXPECT_EQ(deep.error().message, "json: nested deeper than 512 levels");
}

TEST(DecodeLabels, KeepsGroupsInOrderAndAbsentLists) {
  auto reply = decodeLabelResponse(R"({"errno":0,"data":{"filter":[
      {"id":"step","name":"学段","type":"select","list":[{"id":2,"name":"初中"},{"id":1,"name":"小学"}]},
      {"id":"other","name":"x"}]}})");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  ASSERT_TRUE(reply->Data.Filter.has_value());
  ASSERT_EQ(reply->Data.Filter->size(), 2u);
  const Filter& step = (*reply->Data.Filter)[0];
  EXPECT_EQ(step.ID, "step");
  ASSERT_TRUE(step.List.has_value());
  // Id 2 comes before id 1 in the body, so a decoder that sorted would fail here.
  EXPECT_EQ((*step.List)[0].ID, 2);
  EXPECT_EQ((*step.List)[1].Name, "小学");
  EXPECT_FALSE((*reply->Data.Filter)[1].List.has_value());

  for (const char* body : {R"({"errno":0,"data":{}})", R"({"errno":0,"data":{"filter":null}})"}) {
    auto empty = decodeLabelResponse(body);
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->Data.Filter.has_value()) << body;
  }
}

TEST(DecodeUserInfo, ReadsProfileAndRefusesWrongKinds) {
  auto reply = decodeUserInfoResponse(
      R"({"errno":0,"data":{"roleNames":["审核"],"userName":"王老师","avatar":"https://a/b.png"}})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Data.UserName, "王老师");
  EXPECT_FALSE(reply->Data.RoleLinks.has_value());
  ASSERT_TRUE(reply->Data.RoleNames.has_value());
  EXPECT_EQ(reply->Data.RoleNames->at(0), "审核");
  EXPECT_FALSE(decodeUserInfoResponse(R"({"data":{"roleNames":[1]}})").has_value());
}

TEST(Writers, WriteAbsentListsAsNullAndEmptyListsAsArrays) {
  UserInfoResponse profile;
  profile.Data.RoleNames = std::vector<std::string>{};
  auto written = toJson(profile);
  EXPECT_TRUE(written["data"]["roleLinks"].is_null());
  EXPECT_TRUE(written["data"]["roleNames"].is_array());

  LabelResponse labels;
  EXPECT_TRUE(toJson(labels)["data"]["filter"].is_null());
  labels.Data.Filter = std::vector<Filter>{Filter{"step", "学段", "select", std::nullopt}};
  auto groups = toJson(labels)["data"]["filter"];
  EXPECT_TRUE(groups[0]["list"].is_null());
  EXPECT_EQ(groups[0]["id"], "step");

  ClaimResponse claim;
  EXPECT_TRUE(toJson(claim)["data"].is_null());
  // operator[] on a non-const object adds a missing key as null, so the line above would pass
  // without `data`; the count of three shows the key is really written.
  EXPECT_EQ(toJson(claim).size(), 3u);
}

TEST(Writers, RoundTripThroughTheReader) {
  auto original = decodeTaskListResponse(
      R"({"errno":0,"errmsg":"","data":{"total":1,"list":[{"taskID":9007199254740993,"brief":"b"}]}})");
  ASSERT_TRUE(original.has_value());
  // Going through dump() puts the id's printed digits to the test too, and the fields missing from
  // the first body are now present as zeros and empty strings.
  auto again = decodeTaskListResponse(toJson(*original).dump());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Data.List->at(0).TaskID, 9007199254740993LL);
  EXPECT_EQ(again->Data.List->at(0).Brief, "b");
}

}  // namespace
}  // namespace quorvane::platform
