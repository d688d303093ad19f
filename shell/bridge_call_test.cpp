/*
 * Checks the decoding of bridge messages and the lookup of the operation they name. The decoding
 * tests cover accepted calls, malformed ones and the nesting limit from both sides. Failure texts
 * are examined as well as the failure itself, because they must not carry argument values.
 */
#include "shell/bridge_call.h"

#include <gtest/gtest.h>

#include "shell/json_depth.h"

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
  // In order: no JSON at all, an array instead of an object, no object name, an operation that is
  // not a string, no arguments, and arguments that are a string. The one without arguments has no
  // cookie to leak.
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

TEST(DecodeBridgeCall, DeepNestingIsRefusedBeforeParsing) {
  const std::string head = R"({"object":"App","operation":"StopTask","arguments":[)";
  // The call object and its argument list add two levels to these 100,000. The brackets balance,
  // so only the depth is wrong with this message.
  const std::string deep = head + std::string(100'000, '[') + "\"session=very-secret-cookie\"" +
                           std::string(100'000, ']') + "]}";
  auto call = decodeBridgeCall(deep);
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error(), "the call nests too deep");

  // Unclosed, it still is refused for its depth, not read as far as the parser gets.
  auto unclosed = decodeBridgeCall(head + std::string(100'000, '{'));
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error(), "the call nests too deep");

  // Nesting up to the limit is a call like any other.
  const std::size_t inner = kMaxCallNesting - 2;  // the call object and its argument list
  auto shallow = decodeBridgeCall(head + std::string(inner, '[') + std::string(inner, ']') + "]}");
  ASSERT_TRUE(shallow) << shallow.error();
  EXPECT_EQ(shallow->arguments, "[" + std::string(inner, '[') + std::string(inner, ']') + "]");
}

TEST(FindOperation, OnlyBoundOperationsOfBoundObjects) {
  // The handler is only there to fill the field; a lookup never calls it.
  const std::vector<BoundObject> bound{
      {"App", {"Greet", "StopTask"}, [](std::string_view, std::string_view, CallAnswer answer) {
         answer("1");
       }}};
  auto found = findOperation(bound, {"App", "StopTask", "[]"});
  ASSERT_TRUE(found) << found.error();
  // Compares addresses: the result must be the caller's own element, not a copy.
  EXPECT_EQ(*found, &bound[0]);

  auto unknownOperation = findOperation(bound, {"App", "DeleteEverything", "[]"});
  ASSERT_FALSE(unknownOperation);
  EXPECT_EQ(unknownOperation.error(), "no bound operation App.DeleteEverything");
  EXPECT_FALSE(findOperation(bound, {"Other", "Greet", "[]"}));
  // An empty operation name gets no special treatment and is rejected because it is not in the
  // list.
  EXPECT_FALSE(findOperation(bound, {"App", "", "[]"}));
}

}  // namespace
}  // namespace quorvane::shell
