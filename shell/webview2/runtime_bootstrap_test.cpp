/*
 * Runs ensureRuntime against a pretend machine, with nothing downloaded or installed. Given sets
 * how the machine behaves, Machine turns that into the three steps and logs each one taken, and
 * the tests compare the log and the outcome.
 */
#include "shell/webview2/runtime_bootstrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::shell::webview2 {
namespace {

// The tests fill this by position, so reordering the fields would silently change their meaning:
// {false, true, false, true} is a missing runtime whose download fails.
struct Given {
  bool installedAtFirst = false;
  bool installerWorks = true;
  bool downloadWorks = true;
  bool runtimeAfterInstall = true;
};

// A machine whose runtime appears once the bootstrapper ran, when it is set to,
// and that notes every step taken on it.
struct Machine {
  explicit Machine(Given setup) : setup(setup) {}

  Given setup;
  std::vector<std::string> steps;
  bool installerRan = false;

  // The steps capture this, so the machine must stay alive and in place while they are used.
  RuntimeSteps seams() {
    return {
        .installed =
            [this] {
              steps.push_back("look");
              // With {false, true, true, true} the first look answers false, and the second true
              // because the installer has run in between.
              return setup.installedAtFirst || (installerRan && setup.runtimeAfterInstall);
            },
        .download = [this]() -> Result<std::string> {
          steps.push_back("download");
          if (!setup.downloadWorks) return fail(ErrorKind::HttpStatus, "the server answered 404");
          return std::string("MZ installer bytes");
        },
        .install = [this](std::string_view bytes) -> Result<void> {
          // Logging the bytes lets the comparison of steps also prove that the installer got
          // exactly what the download returned.
          steps.push_back("install " + std::string(bytes));
          if (!setup.installerWorks) return fail("it ended with status 1603");
          installerRan = true;
          return {};
        },
    };
  }
};

// Comparing the whole log catches a skipped, repeated or misplaced step, such as a download when
// the runtime is already there.
TEST(RuntimeBootstrap, EachStepOnceInOrderAndOneRetry) {
  struct Case {
    const char* name;
    Given setup;
    std::vector<std::string> steps;
    bool succeeds;
    const char* failureNames;
  };
  const std::vector<std::string> full = {"look", "download", "install MZ installer bytes", "look"};
  // Given: installed at first, installer works, download works, runtime after the installer.
  const Case cases[] = {
      {"already installed", {true, true, true, true}, {"look"}, true, ""},
      {"installed by the bootstrapper", {false, true, true, true}, full, true, ""},
      {"the download fails", {false, true, false, true}, {"look", "download"}, false, "404"},
      {"the bootstrapper fails",
       {false, false, true, true},
       {"look", "download", "install MZ installer bytes"},
       false,
       "1603"},
      {"still missing after the bootstrapper",
       {false, true, true, false},
       full,
       false,
       "still missing"},
  };
  for (const Case& c : cases) {
    Machine machine(c.setup);
    const auto outcome = ensureRuntime(machine.seams());
    EXPECT_EQ(machine.steps, c.steps) << c.name;
    EXPECT_EQ(outcome.has_value(), c.succeeds) << c.name;
    // There is an error to read only on failure, so the empty failureNames of the successful cases
    // are never searched for.
    if (!outcome) {
      EXPECT_NE(outcome.error().message.find(c.failureNames), std::string::npos)
          << c.name << ": " << outcome.error().message;
      EXPECT_NE(outcome.error().message.find("WebView2 runtime"), std::string::npos) << c.name;
    }
  }
}

// The 404 must still be an HttpStatus failure after ensureRuntime has wrapped its text in a new
// Error.
TEST(RuntimeBootstrap, ADownloadFailureKeepsItsKind) {
  Machine machine(Given{false, true, false, true});
  const auto outcome = ensureRuntime(machine.seams());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ErrorKind::HttpStatus);
}

}  // namespace
}  // namespace quorvane::shell::webview2
