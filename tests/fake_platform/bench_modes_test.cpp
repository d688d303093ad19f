// The fake's help for whole-process benchmarks: fresh items on every list reply, and the timing
// lines it writes when stopped.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "tests/support/child_process.h"
#include "tools/sandbox/fake_platform.h"
#include "tools/sandbox/request_timing.h"

namespace quorvane::fake {
namespace {

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

nlohmann::json getJson(const std::string& url) {
  std::string body;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  EXPECT_EQ(code, CURLE_OK) << url;
  return nlohmann::json::parse(body, nullptr, false);
}

// Keeps the order of the reply, since the tests compare ids by position.
std::vector<std::int64_t> listedIds(const nlohmann::json& reply) {
  std::vector<std::int64_t> ids;
  for (const auto& item : reply["data"]["list"]) ids.push_back(item["taskID"].get<std::int64_t>());
  return ids;
}

// With two fresh items per list reply and nothing claimed, the first reply shows 2 items and the
// second 4, the old two in front in their old order.
TEST(FreshItems, EveryListReplyBringsItemsNoEarlierReplyShowed) {
  auto started = FakePlatform::start({.freshItemsPerList = 2});
  ASSERT_TRUE(started) << started.error();
  FakePlatform& platform = **started;
  const std::string list = platform.baseUrl() + "/edushop/question/audittask/list?pn=1&rn=20";

  const auto first = listedIds(getJson(list));
  ASSERT_EQ(first.size(), 2u);
  // Unclaimed items stay listed; the next reply adds two more beside them.
  const auto second = listedIds(getJson(list));
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1], first[1]);
  EXPECT_NE(second[2], first[0]);
  EXPECT_NE(second[2], second[3]);
  EXPECT_EQ(platform.unclaimedCount(kAuditTask), 4u);
}

// The item is generated from the query's own filters: step=3, subject=7 and clueType=2 come back
// as the item's fields. A fresh item with other values would be filtered out and leave the total
// at 0.
TEST(FreshItems, MatchTheFiltersOfTheListThatAskedForThem) {
  auto started = FakePlatform::start({.freshItemsPerList = 1});
  ASSERT_TRUE(started) << started.error();
  const auto reply = getJson((*started)->baseUrl() +
                             "/edushop/question/producetask/list?step=3&subject=7&clueType=2");
  ASSERT_EQ(reply["data"]["total"], 1);
  const auto& item = reply["data"]["list"][0];
  EXPECT_EQ(item["step"], 3);
  EXPECT_EQ(item["subject"], 7);
  EXPECT_EQ(item["clueType"], 2);
  EXPECT_FALSE(item["dispatchTime"].get<std::string>().empty());
}

// Started with default options, the platform adds nothing by itself, so the list stays empty.
TEST(FreshItems, NoneWithoutTheOption) {
  auto started = FakePlatform::start();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(getJson((*started)->baseUrl() + "/edushop/question/audittask/list")["data"]["total"],
            0);
}

TEST(RequestTiming, OneLinePerRequestWithoutHeadersOrQuery) {
  RecordedRequest answered;
  answered.connection = 3;
  answered.method = "GET";
  answered.path = "/edushop/question/audittask/list";
  answered.query = "pn=1";
  // The cookie and the query above are there to be left out: the expected text below contains
  // neither.
  answered.headers = {{"Cookie", "sid=SECRET-COOKIE-timing"}};
  // Both times are set as nanoseconds from the clock's epoch, so they show up unchanged in the
  // line as 1000 and 2500.
  answered.receivedAt = Clock::time_point(std::chrono::nanoseconds(1000));
  answered.repliedAt = Clock::time_point(std::chrono::nanoseconds(2500));
  RecordedRequest hung = answered;
  hung.method = "POST";
  hung.path = "/edushop/question/audittaskcommit/claim";
  // A request without a reply time still gets its line, with a dash in place of the number.
  hung.repliedAt.reset();

  const std::string text = requestTimingLines({answered, hung});
  EXPECT_EQ(text,
            "GET /edushop/question/audittask/list conn=3 received=1000 replied=2500\n"
            "POST /edushop/question/audittaskcommit/claim conn=3 received=1000 replied=-\n");
}

TEST(RequestTiming, TheProgramWritesItsLinesWhenStopped) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("fake-timing-" + std::to_string(std::random_device{}())))
                               .string();
  test_support::ChildProcess program(
      {QUORVANE_FAKE_PLATFORM_PROGRAM, "--fresh-items", "1", "--timing", path});
  std::string line = program.readLine();
  if (line.ends_with('\n')) line.pop_back();
  const std::string prefix = "fake-platform url=";
  ASSERT_TRUE(line.starts_with(prefix)) << line;

  const auto reply = getJson(line.substr(prefix.size()) + "/edushop/question/audittask/list");
  EXPECT_EQ(reply["data"]["total"], 1);
  EXPECT_EQ(program.terminate(), 0);

  std::stringstream read;
  {
    // Closed before the removal: Windows removes no file that is still open.
    std::ifstream file(path);
    read << file.rdbuf();
  }
  const std::string text = read.str();
  std::filesystem::remove(path);
  long long received = 0;
  long long replied = 0;
  ASSERT_EQ(std::sscanf(text.c_str(),
                        "GET /edushop/question/audittask/list conn=1 received=%lld replied=%lld\n",
                        &received, &replied),
            2)
      << text;
  EXPECT_LE(received, replied);
  EXPECT_EQ(std::ranges::count(text, '\n'), 1);
}

}  // namespace
}  // namespace quorvane::fake
