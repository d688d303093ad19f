#include "shell/webview2/page_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page_host/page_channel.h"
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

// The channels' names are the C++ side's (page_channel.h); the scripts spell
// them once more, and a name that drifted would leave a channel unanswered.
TEST(PageScript, EveryChannelIsMadeUnderTheNamesTheShellReads) {
  const std::vector<BoundObject> bound = {{.name = "App", .operations = {"X"}, .call = {}}};
  const std::string script = pageScript(bound);
  for (const ChannelNames& names : kChannels) {
    const std::string handler(names.handler);
    const std::string envelope(names.envelope);
    if (names.answered) {
      EXPECT_NE(script.find(handler + ": answered('" + envelope + "')"), std::string::npos)
          << handler;
    } else {
      EXPECT_NE(script.find(handler + ": {"), std::string::npos) << handler;
      EXPECT_NE(script.find("channel: '" + envelope + "'"), std::string::npos) << envelope;
    }
    // The bridge script posts to it (the saves through a helper of theirs).
    const bool posted = script.find("handlers." + handler + ".postMessage(") != std::string::npos ||
                        script.find("handlers." + handler + ", ") != std::string::npos;
    EXPECT_TRUE(posted) << handler;
  }
}

}  // namespace
}  // namespace quorvane::shell::webview2
