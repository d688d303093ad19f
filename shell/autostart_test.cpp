#include "shell/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;

std::string entryText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AutostartExec, QuotesThePathAsTheDesktopEntryFormatAsks) {
  struct Case {
    const char* program;
    const char* exec;  // as it stands in the file; nullptr: refused
  };
  const Case cases[] = {
      {"/usr/bin/quorvane", R"("/usr/bin/quorvane")"},
      {"/home/li/My Apps/quorvane", R"("/home/li/My Apps/quorvane")"},
      {"/opt/工具/quorvane", R"("/opt/工具/quorvane")"},
      // Escaped for the quotes, then every backslash doubled for the string value.
      {R"(/opt/a"b/quorvane)", R"("/opt/a\\"b/quorvane")"},
      {"/opt/$HOME/`x`/q", R"("/opt/\\$HOME/\\`x\\`/q")"},
      {R"(/opt/back\slash/q)", R"("/opt/back\\\\slash/q")"},
      // A lone % would be a field code.
      {"/opt/100%/q", R"("/opt/100%%/q")"},
      {"/opt/line\nbreak/q", nullptr},
      {"/opt/tab\there/q", nullptr},
      {"/opt/\xff/q", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const auto exec = desktopExecValue(c.program);
    ASSERT_EQ(exec.has_value(), c.exec != nullptr);
    if (exec) {
      EXPECT_EQ(*exec, c.exec);
    }
  }
}

TEST(AutostartRequest, ReadsTheThreeRequestsAndNothingElse) {
  struct Case {
    const char* message;
    std::optional<bool> request;
  };
  for (const Case& c : {Case{"get", std::nullopt}, Case{"on", true}, Case{"off", false}}) {
    const auto read = decodeAutostartRequest(c.message);
    ASSERT_TRUE(read) << c.message;
    EXPECT_EQ(*read, c.request) << c.message;
  }
  for (const char* other : {"", "ON", "true", "on ", "{\"on\":true}"}) {
    EXPECT_FALSE(decodeAutostartRequest(other)) << other;
  }
  EXPECT_EQ(autostartReplyJson(true), R"({"enabled":true})");
  EXPECT_EQ(autostartReplyJson(false), R"({"enabled":false})");
}

class AutostartEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 8 && config_.empty(); ++attempt) {
      const fs::path candidate =
          fs::temp_directory_path() / ("quorvane-autostart-" + std::to_string(random()));
      if (fs::create_directory(candidate)) config_ = candidate;
    }
    ASSERT_FALSE(config_.empty());
    entry_ = autostartEntryPath(config_, "org.quorvane.Quorvane");
  }
  void TearDown() override { fs::remove_all(config_); }
  fs::path config_;
  fs::path entry_;
};

TEST_F(AutostartEntry, LivesInTheConfigFoldersAutostartUnderTheDesktopId) {
  EXPECT_EQ(entry_, config_ / "autostart" / "org.quorvane.Quorvane.desktop");
}

TEST_F(AutostartEntry, IsWrittenPrivateValidAndRemoved) {
  ASSERT_EQ(autostartEntryEnabled(entry_), false);
  // The autostart folder does not exist yet: the write makes it.
  for (const char* program : {"/usr/bin/quorvane", R"(/home/li/a "b" $c\d 100%/quorvane)"}) {
    SCOPED_TRACE(program);
    auto written = setAutostartEntry(entry_, program, true);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(autostartEntryEnabled(entry_), true);
    const std::string text = entryText(entry_);
    EXPECT_NE(text.find("\nExec=" + *desktopExecValue(program) + "\n"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
#ifndef _WIN32
    EXPECT_EQ(fs::status(entry_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The freedesktop validator reads it as a valid entry, quoting included.
    const std::string validate = "desktop-file-validate '" + entry_.string() + "' 2>&1";
    FILE* pipe = ::popen(validate.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << said;
    EXPECT_EQ(said, "");
#endif
  }
  // Nothing but the entry: the staging file went with the rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry_.parent_path()), fs::directory_iterator()),
            1);

  ASSERT_TRUE(setAutostartEntry(entry_, "/usr/bin/quorvane", false));
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_EQ(autostartEntryEnabled(entry_), false);
  // Turning off what is already off is no failure.
  EXPECT_TRUE(setAutostartEntry(entry_, "/usr/bin/quorvane", false));
}

TEST_F(AutostartEntry, ReadsAnEntryTheDesktopTurnedOffAsOff) {
  ASSERT_TRUE(setAutostartEntry(entry_, "/usr/bin/quorvane", true));
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(line);
    std::ofstream(entry_) << "[Desktop Entry]\nType=Application\nExec=quorvane\n" << line << "\n";
    EXPECT_EQ(autostartEntryEnabled(entry_), false);
  }
  // The same keys in another group are not the entry's.
  std::ofstream(entry_) << "[Desktop Entry]\nType=Application\nExec=quorvane\n"
                        << "[Desktop Action x]\nHidden=true\n";
  EXPECT_EQ(autostartEntryEnabled(entry_), true);
}

TEST_F(AutostartEntry, APathNoEntryCanHoldIsRefusedAndWritesNothing) {
  const auto written = setAutostartEntry(entry_, "/opt/line\nbreak/q", true);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("control character"), std::string::npos);
  EXPECT_FALSE(fs::exists(entry_));
}

}  // namespace
}  // namespace quorvane::shell
