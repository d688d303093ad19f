#include "shell/bridge_call.h"

#include <gtest/gtest.h>

namespace quorvane::shell {
namespace {

TEST(DecodeBridgeCall, ReadsObjectOperationAndArguments) {
  auto call = decodeBridgeCall(
      R"({"object":"App","operation":"GetTaskLabels","arguments":["audittask","a=1"]})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->object, "App");
  EXPECT_EQ(call->operation, "GetTaskLabels");
  EXPECT_EQ(call->arguments, R"(["audittask","a=1"])");
}

TEST(DecodeBridgeCall, NoArgumentsIsAnEmptyList) {
  auto call = decodeBridgeCall(R"({"object":"App","operation":"StopAllTasks","arguments":[]})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->arguments, "[]");
}

TEST(DecodeBridgeCall, MalformedCallsAreRejectedWithoutTheirValues) {
  const std::string secret = "session=very-secret-cookie";
  for (const std::string& message : {
           std::string("not json " + secret),
           std::string(R"(["App","GetUserInfo",")" + secret + "\"]"),
           std::string(R"({"operation":"GetUserInfo","arguments":[")" + secret + "\"]}"),
           std::string(R"({"object":"App","operation":7,"arguments":[")" + secret + "\"]}"),
           std::string(R"({"object":"App","operation":"GetUserInfo"})"),
           std::string(R"({"object":"App","operation":"GetUserInfo","arguments":")" + secret +
                       "\"}"),
       }) {
    auto call = decodeBridgeCall(message);
    ASSERT_FALSE(call) << message;
    EXPECT_FALSE(call.error().empty());
    EXPECT_EQ(call.error().find("secret"), std::string::npos) << call.error();
  }
}

TEST(FindOperation, OnlyBoundOperationsOfBoundObjects) {
  const std::vector<BoundObject> bound{
      {"App", {"Greet", "StopTask"}, [](std::string_view, std::string_view, CallAnswer answer) {
         answer("1");
       }}};
  auto found = findOperation(bound, {"App", "StopTask", "[]"});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, &bound[0]);

  auto unknownOperation = findOperation(bound, {"App", "DeleteEverything", "[]"});
  ASSERT_FALSE(unknownOperation);
  EXPECT_EQ(unknownOperation.error(), "no bound operation App.DeleteEverything");
  EXPECT_FALSE(findOperation(bound, {"Other", "Greet", "[]"}));
  EXPECT_FALSE(findOperation(bound, {"App", "", "[]"}));
}

}  // namespace
}  // namespace quorvane::shell
