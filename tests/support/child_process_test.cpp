#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/child_lines.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace quorvane::test_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::string> program(std::vector<std::string> args) {
  args.insert(args.begin(), QUORVANE_CHILD_TEST_PROGRAM);
  return args;
}

void setOwnVariable(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

// A folder of the test's own, gone with it.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(fs::temp_directory_path() /
              ("quorvane-child-test-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ChildLines, CutsLinesAsTheyArriveAndEndsEachWithANewline) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string rest;
  };
  const Case cases[] = {
      {"lf", {"one\ntwo\n"}, {"one\n", "two\n"}, ""},
      {"crlf", {"one\r\ntwo\r\n"}, {"one\n", "two\n"}, ""},
      {"split mid-line", {"on", "e\ntw", "o"}, {"one\n"}, "two"},
      {"split between cr and lf", {"one\r", "\n"}, {"one\n"}, ""},
      {"a lone cr stays", {"a\rb\n"}, {"a\rb\n"}, ""},
      {"empty lines", {"\n\r\n"}, {"\n", "\n"}, ""},
  };
  for (const Case& c : cases) {
    ChildLines lines;
    std::size_t next = 0;
    std::vector<std::string> got;
    auto readMore = [&] {
      if (next == c.chunks.size()) return ChildLines::Read::Ended;
      lines.add(c.chunks[next++]);
      return ChildLines::Read::More;
    };
    while (auto line = lines.next(readMore)) got.push_back(*line);
    EXPECT_EQ(got, c.lines) << c.name;
    EXPECT_EQ(lines.takeRest(), c.rest) << c.name;
  }
}

TEST(ChildLines, SaysWhetherTheLineCameLateOrTheOutputEnded) {
  ChildLines lines;
  lines.add("half");
  auto late = lines.next([] { return ChildLines::Read::Late; });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "no whole line in time");
  auto ended = lines.next([] { return ChildLines::Read::Ended; });
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "the output ended before a whole line");
  EXPECT_EQ(lines.takeRest(), "half");
}

TEST(ChildProcess, ReadsStandardOutputLineByLine) {
  ChildProcess child(program({"--say", "one", "--crlf", "--say", "two", "--exit", "3"}));
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.readLine(), "one\n");
  EXPECT_EQ(child.readLine(), "two\n");
  EXPECT_EQ(child.readLine(), "");
  EXPECT_EQ(child.wait(), 3);
  EXPECT_FALSE(child.started());
}

TEST(ChildProcess, DrainsStandardOutputThenStandardError) {
  ChildProcess child(program({"--complain", "second", "--say", "first"}));
  EXPECT_EQ(child.drain(), "first\nsecond\n");
  EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcess, WritesStandardErrorIntoAPrivateFileWhenAsked) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "child.err";
  ChildProcess child(program({"--complain", "to the file", "--say", "out"}),
                     {.stderrPath = file.string()});
  EXPECT_EQ(child.drain(), "out\n");
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(contentsOf(file), "to the file\n");
#if !defined(_WIN32)
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
#endif
}

TEST(ChildProcess, LaysTheGivenEnvironmentOverItsOwnersOwn) {
  setOwnVariable("QUORVANE_CHILD_KEPT", "from the test");
  setOwnVariable("QUORVANE_CHILD_REPLACED", "from the test");
  ChildProcess child(program({"--env", "QUORVANE_CHILD_KEPT", "--env", "QUORVANE_CHILD_REPLACED",
                              "--env", "QUORVANE_CHILD_ADDED"}),
                     {.environment = {{"QUORVANE_CHILD_REPLACED", "given"},
                                      {"QUORVANE_CHILD_ADDED", "given too"}}});
  EXPECT_EQ(child.readLine(), "QUORVANE_CHILD_KEPT=from the test\n");
  EXPECT_EQ(child.readLine(), "QUORVANE_CHILD_REPLACED=given\n");
  EXPECT_EQ(child.readLine(), "QUORVANE_CHILD_ADDED=given too\n");
  EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcess, AStopRequestEndsAProgramThatWaitsForOne) {
  ChildProcess child(program({"--say", "ready", "--wait-for-stop"}));
  ASSERT_EQ(child.readLine(), "ready\n");
  auto end = child.stop(60s);
  ASSERT_TRUE(end) << end.error();
  EXPECT_EQ(end->exitCode, 0);
  EXPECT_FALSE(end->killed);
  EXPECT_FALSE(child.stop(1s)) << "a reaped child is not stopped twice";
}

TEST(ChildProcess, KillsAProgramThatIgnoresTheStopRequestOnceTheGraceIsOver) {
  ChildProcess child(program({"--say", "ready", "--ignore-stop"}));
  ASSERT_EQ(child.readLine(), "ready\n");
  auto end = child.stop(200ms);
  ASSERT_TRUE(end) << end.error();
  EXPECT_TRUE(end->killed);
  EXPECT_EQ(end->exitCode, std::nullopt);
}

TEST(ChildProcess, ALineWithinALimitIsLateOrCutOffAsTheProgramDoes) {
  ChildProcess quiet(program({"--wait-for-stop"}));
  auto late = quiet.readLineWithin(100ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "no whole line in time");
  EXPECT_EQ(quiet.terminate(), 0);

  ChildProcess ending(program({"--exit", "0"}));
  auto ended = ending.readLineWithin(60s);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "the output ended before a whole line");
}

TEST(ChildProcess, DiscardedOutputNeverStallsTheProgram) {
  // More than any pipe holds: unread, the program would block writing and never reach its wait.
  ChildProcess child(program({"--say", "ready", "--flood", "4000000", "--wait-for-stop"}));
  ASSERT_EQ(child.readLine(), "ready\n");
  child.discardOutput();
  auto end = child.stop(60s);
  ASSERT_TRUE(end) << end.error();
  EXPECT_FALSE(end->killed);
  EXPECT_EQ(end->exitCode, 0);
}

TEST(ChildProcess, CountsTheCpuTimeOfTheProgram) {
  ChildProcess child(program({"--spin", "300", "--say", "done", "--wait-for-stop"}));
  ASSERT_EQ(child.readLine(), "done\n");
  auto end = child.stop(60s);
  ASSERT_TRUE(end) << end.error();
  // Not a measure: only that the child's time is read at all. Wine counts a fraction of it.
  EXPECT_GT(end->cpu, 0us);
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted) {
  ChildProcess child({"quorvane-no-such-program-anywhere"});
  EXPECT_FALSE(child.started());
  EXPECT_EQ(child.pid(), -1);
  EXPECT_EQ(child.wait(), std::nullopt);
  EXPECT_FALSE(child.stop(1s));
}

}  // namespace
}  // namespace quorvane::test_support
