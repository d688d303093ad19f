#include "shell/webview2/page_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/webview2/page_address.h"

namespace quorvane::shell::webview2 {
namespace {

TEST(PageScript, FillsInTheOriginAndTheBridgeWithItsOperations) {
  const std::vector<BoundObject> bound = {
      {.name = "App", .operations = {"GetUserInfo", "StopTask"}, .call = {}}};
  const std::string script = pageScript(bound);
  EXPECT_NE(script.find("const pageOrigin = \"" + std::string(kPageOrigin.text()) + "\";"),
            std::string::npos);
  EXPECT_NE(script.find(R"({"App":["GetUserInfo","StopTask"]})"), std::string::npos);
  // The bridge script itself, in the place channels.js keeps for it.
  EXPECT_NE(script.find("quorvane.openExternal = (address) =>"), std::string::npos);
  EXPECT_LT(script.find("quorvaneCall: answered('call')"),
            script.find("quorvane.openExternal = (address) =>"));
  for (const char* marker : {"@PAGE_ORIGIN@", "@BRIDGE_SCRIPT@", "@BOUND_OBJECTS@"}) {
    EXPECT_EQ(script.find(marker), std::string::npos) << marker;
  }
}

}  // namespace
}  // namespace quorvane::shell::webview2
