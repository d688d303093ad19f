#include "shell/page_host/bridge_script.h"

#include <gtest/gtest.h>

#include "shell/page_host/bridge_script_source.h"

namespace quorvane::shell {
namespace {

TEST(BridgeScript, OffersTheBoundOperationsByName) {
  const std::vector<BoundObject> bound{{"App", {"GetUserInfo", "StopTask"}, {}}};
  const std::string script = bridgeScript(bound);
  ASSERT_NE(kBridgeScriptTemplate.find("/*@BOUND_OBJECTS@*/"), std::string_view::npos);
  EXPECT_EQ(script.find("/*@BOUND_OBJECTS@*/"), std::string::npos);
  EXPECT_NE(script.find(R"(const bound = {"App":["GetUserInfo","StopTask"]};)"), std::string::npos)
      << script;
  EXPECT_NE(script.find("quorvaneCall"), std::string::npos);
}

TEST(BridgeScript, NamesAreWrittenAsJsonText) {
  const std::vector<BoundObject> bound{{"A\"pp", {"x</script>"}, {}}};
  const std::string script = bridgeScript(bound);
  EXPECT_NE(script.find(R"({"A\"pp":["x</script>"]})"), std::string::npos) << script;
}

}  // namespace
}  // namespace quorvane::shell
