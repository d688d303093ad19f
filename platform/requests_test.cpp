#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>

#include "platform/platform_client.h"
#include "platform/platform_test_support.h"
#include "tests/fake_platform/platform_transports.h"
#include "tests/fake_platform/tls_client_naming.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::platform {
namespace {

using nlohmann::json;

// The default query with one change: designated initializers would have to name every member
// that has no default of its own.
template <class Change>
ListQuery with(Change change) {
  ListQuery query;
  // The change gets the local itself, so the lambda must take its parameter by reference; one
  // taking a copy would compile and leave the defaults.
  change(query);
  return query;
}

TEST(ListQuery, WritesEachMemberInKeyOrderEscapedOrTheDefault) {
  struct Case {
    ListQuery query;
    std::string text;
  };
  // Keys are in alphabetical order and clueID is written even when empty. taskType has no key, so
  // the row that sets only taskType expects this same text.
  const std::string defaults = "clueID=&clueType=1&pn=1&rn=20&step=1&subject=2";
  // Numbers go out as given: page -3 and subject 0 are neither clamped nor replaced by defaults.
  // In clueId a space becomes +, & becomes %26, and 学 becomes its three UTF-8 bytes, %E5%AD%A6.
  const Case cases[] = {
      {{}, defaults},
      {with([](ListQuery& q) { q.taskType = "producetask"; }), defaults},
      {with([](ListQuery& q) { q.page = -3; }), "clueID=&clueType=1&pn=-3&rn=20&step=1&subject=2"},
      {with([](ListQuery& q) { q.subject = 0; }), "clueID=&clueType=1&pn=1&rn=20&step=1&subject=0"},
      {{.clueId = "a b&c"}, "clueID=a+b%26c&clueType=1&pn=1&rn=20&step=1&subject=2"},
      {{.clueId = "学"}, "clueID=%E5%AD%A6&clueType=1&pn=1&rn=20&step=1&subject=2"},
      {{.page = 4, .pageSize = 20, .clueId = "", .clueType = 7, .step = 8, .subject = 9},
       "clueID=&clueType=7&pn=4&rn=20&step=8&subject=9"},
      {with([](ListQuery& q) { q.step = 9223372036854775807LL; }),
       "clueID=&clueType=1&pn=1&rn=20&step=9223372036854775807&subject=2"},
      {with([](ListQuery& q) { q.pageSize = 50; }),
       "clueID=&clueType=1&pn=1&rn=50&step=1&subject=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(listQuery(c.query), c.text) << c.text;
}

TEST(ListQuery, TaskTypeFallsBackToAuditTask) {
  EXPECT_EQ(listTaskType(ListQuery{}), "audittask");
  EXPECT_EQ(listTaskType(with([](ListQuery& q) { q.taskType = ""; })), "audittask");
  EXPECT_EQ(listTaskType(with([](ListQuery& q) { q.taskType = "producetask"; })), "producetask");
}

TEST(ClaimBody, ChoosesMemberByExactTaskTypeAndWritesIdsExactly) {
  struct Case {
    std::vector<std::string> ids;
    std::string taskType;
    std::string body;
  };
  // Only the exact text "producetask" selects clueIDs; other case, empty or unknown types give
  // taskIDs. Ids are written as JSON numbers, so "007" becomes 7, and 18446744073709551615, the
  // largest unsigned 64-bit value, must keep every digit, which a double could not do. No ids is a
  // valid empty array.
  const Case cases[] = {
      {{"101", "102"}, "audittask", R"({"taskIDs":[101,102]})"},
      {{"5", "6"}, "producetask", R"({"clueIDs":[5,6]})"},
      {{"5"}, "ProduceTask", R"({"taskIDs":[5]})"},
      {{"5"}, "", R"({"taskIDs":[5]})"},
      {{"5"}, "anything", R"({"taskIDs":[5]})"},
      {{"007"}, "audittask", R"({"taskIDs":[7]})"},
      {{"18446744073709551615"}, "audittask", R"({"taskIDs":[18446744073709551615]})"},
      {{}, "audittask", R"({"taskIDs":[]})"},
  };
  for (const auto& c : cases) {
    auto body = claimBody(c.ids, c.taskType);
    ASSERT_TRUE(body.has_value()) << c.body;
    EXPECT_EQ(*body, c.body);
  }
}

TEST(ClaimBody, RefusesIdsThatAreNotUnsignedDecimals) {
  // The bad id sits between two good ones, so a single one refuses the whole body. "5.0" and "1_0"
  // begin with valid digits, which shows that the entire text must parse; the long number is one
  // past the unsigned 64-bit maximum.
  for (const char* id : {"-5", "+5", " 5", "5 ", "5.0", "", "x", "18446744073709551616", "1_0"}) {
    auto body = claimBody(std::vector<std::string>{"1", id, "3"}, "audittask");
    ASSERT_FALSE(body.has_value()) << id;
    // Only the prefix is compared; the reason after the colon varies with the id.
    EXPECT_TRUE(
        body.error().message.starts_with(std::string("无法将taskID '") + id + "'转换为整数: "))
        << body.error().message;
  }
  // The message names the kind of id the body would have held, here clueID instead of taskID.
  auto production = claimBody(std::vector<std::string>{"x"}, "producetask");
  ASSERT_FALSE(production.has_value());
  EXPECT_TRUE(production.error().message.starts_with("无法将clueID 'x'转换为整数: "));
  auto range = claimBody(std::vector<std::string>{"18446744073709551616"}, "audittask");
  EXPECT_NE(range.error().message.find("out of range"), std::string::npos);
}

// Over each way a platform may be reached: the requests are the same whatever carries them.
class PlatformRequests : public ::testing::TestWithParam<fake::PlatformTransport> {
 protected:
  void SetUp() override {
    auto started = fake::FakePlatform::start(fake::over(GetParam()));
    ASSERT_TRUE(started.has_value()) << started.error();
    platform_ = std::move(*started);
    ClientOptions options;
    options.extraCaPem = platform_->caCertPem();
    client_.emplace(options);
  }

  fake::RecordedRequest onlyRequest() const {
    auto requests = platform_->requests();
    // ASSERT_EQ cannot be used in a function that returns a value, so a wrong count is recorded
    // and the run goes on. With no request, an empty record is returned and the caller's
    // comparisons fail without touching front().
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? fake::RecordedRequest{} : requests.front();
  }

  std::vector<fake::Header> ourHeaders(const fake::RecordedRequest& request) const {
    std::vector<fake::Header> ours;
    for (const auto& header : request.headers) {
      // Host, Content-Length and Accept-Encoding belong to the HTTP client.
      const std::string name = lowerCase(header.first);
      if (name == "host" || name == "content-length" || name == "accept-encoding") continue;
      ours.push_back(header);
    }
    return ours;
  }

  // HTTP/2 sends every header name in lower case; values and order are as over HTTP/1.1.
  static std::vector<fake::Header> asSent(std::vector<fake::Header> headers,
                                          const fake::RecordedRequest& request) {
    if (!request.http2()) return headers;
    for (auto& header : headers) header.first = lowerCase(header.first);
    return headers;
  }

  static std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  std::unique_ptr<fake::FakePlatform> platform_;
  std::optional<testing::BlockingClient> client_;
};

TEST_P(PlatformRequests, ListRequestAddressAndHeaders) {
  platform_->addItems("audittask", {fake::Item{.taskID = 11, .clueID = 12, .brief = "一"}});
  auto reply = client_->GetAuditTaskList(ListQuery{}, platform_->baseUrl(), "sid=abc; u=1");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  ASSERT_TRUE(reply->Data.List.has_value());
  EXPECT_EQ(reply->Data.List->at(0).TaskID, 11);

  auto request = onlyRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/edushop/question/audittask/list");
  EXPECT_EQ(request.query, "clueID=&clueType=1&pn=1&rn=20&step=1&subject=2");
  EXPECT_EQ(request.body, "");
  std::vector<fake::Header> expected{{"Cookie", "sid=abc; u=1"},
                                     {"User-Agent", std::string(kUserAgent)}};
  EXPECT_EQ(ourHeaders(request), asSent(expected, request));
  EXPECT_EQ(request.http2(), GetParam().http2 && fake::tlsClientSpeaksHttp2());
  EXPECT_EQ(kUserAgent.size(), 117u);
}

TEST_P(PlatformRequests, EmptyCookieSendsNoCookieHeaderAtAll) {
  auto reply = client_->GetUserInfo(platform_->baseUrl(), "");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  auto request = onlyRequest();
  EXPECT_FALSE(request.header("Cookie").has_value());
  EXPECT_EQ(request.path, "/edushop/user/common/info");
}

TEST_P(PlatformRequests, ClaimSendsCompactBodyWithContentTypeFirst) {
  platform_->addItems("producetask",
                      {fake::Item{.taskID = 1, .clueID = 5}, fake::Item{.taskID = 2, .clueID = 6}});
  std::vector<std::string> ids{"5", "6"};
  auto reply = client_->ClaimAuditTask(ids, "producetask", platform_->baseUrl(), "c=1");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->Errno, 0);
  EXPECT_EQ(reply->Data["success"].get<double>(), 2.0);

  auto request = onlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/edushop/question/producetaskcommit/claim");
  EXPECT_EQ(request.body, R"({"clueIDs":[5,6]})");
  std::vector<fake::Header> expected{{"Content-Type", "application/json"},
                                     {"Cookie", "c=1"},
                                     {"User-Agent", std::string(kUserAgent)}};
  EXPECT_EQ(ourHeaders(request), asSent(expected, request));
  EXPECT_EQ(request.http2(), GetParam().http2 && fake::tlsClientSpeaksHttp2());
  EXPECT_EQ(request.header("Content-Length"), "17");
}

TEST_P(PlatformRequests, ClaimRefusedByPlatformIsARecordNotAnError) {
  platform_->addItems("audittask", {fake::Item{.taskID = 9}});
  std::vector<std::string> ids{"9"};
  ASSERT_TRUE(client_->ClaimAuditTask(ids, "", platform_->baseUrl(), "").has_value());
  auto again = client_->ClaimAuditTask(ids, "", platform_->baseUrl(), "");
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_NE(again->Errno, 0);
  EXPECT_EQ(platform_->requests().back().path, "/edushop/question/audittaskcommit/claim");
}

TEST_P(PlatformRequests, BadClaimIdSendsNothing) {
  std::vector<std::string> ids{"1", "x", "3"};
  auto reply = client_->ClaimAuditTask(ids, "audittask", platform_->baseUrl(), "c=1");
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().message.starts_with("无法将taskID 'x'转换为整数: "));
  EXPECT_EQ(reply.error().kind, ErrorKind::Invalid);
  EXPECT_TRUE(platform_->requests().empty());
  EXPECT_EQ(platform_->connectionsAccepted(), 0u);
}

TEST_P(PlatformRequests, LabelAddressUsesTaskTypeAsEscapedSegment) {
  struct Case {
    std::string taskType;
    std::string path;
  };
  const Case cases[] = {
      {"", "/edushop/question/audittask/getlabel"},
      {"producetask", "/edushop/question/producetask/getlabel"},
      {"a b/c", "/edushop/question/a%20b%2Fc/getlabel"},
      // A dot segment would be folded into another address of the platform.
      {"..", "/edushop/question/%2E%2E/getlabel"},
      {".", "/edushop/question/%2E/getlabel"},
      {"...", "/edushop/question/.../getlabel"},
      {"a.b", "/edushop/question/a.b/getlabel"},
  };
  for (const auto& c : cases) {
    platform_->clearRequests();
    (void)client_->GetAuditTaskLabel(c.taskType, platform_->baseUrl(), "c=1");
    EXPECT_EQ(onlyRequest().path, c.path);
  }
}

TEST_P(PlatformRequests, LabelAndProfileRepliesComeBackAsDecoded) {
  platform_->setLabels(
      "audittask",
      json::parse(R"([{"id":"step","name":"学段","type":"s","list":[{"id":3,"name":"高中"}]}])"));
  platform_->addUser("c=1", fake::UserProfile{.userName = "李老师", .avatar = "https://x/a.png"});
  auto labels = client_->GetAuditTaskLabel("audittask", platform_->baseUrl(), "c=1");
  ASSERT_TRUE(labels.has_value()) << labels.error().message;
  ASSERT_TRUE(labels->Data.Filter.has_value());
  EXPECT_EQ(labels->Data.Filter->at(0).List->at(0).Name, "高中");

  auto profile = client_->GetUserInfo(platform_->baseUrl(), "c=1");
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ(profile->Data.UserName, "李老师");
  auto stranger = client_->GetUserInfo(platform_->baseUrl(), "c=2");
  ASSERT_TRUE(stranger.has_value());
  EXPECT_NE(stranger->Errno, 0);
  EXPECT_TRUE(stranger->Data.UserName.empty());
}

TEST_P(PlatformRequests, NonOkStatusNamesStatusAndFullAddress) {
  for (int status : {201, 204, 302, 404, 500}) {
    platform_->scriptNext(fake::Endpoint::List,
                          status == 302 ? fake::Reply::redirect(302, "")
                                        : fake::Reply::answer(status, R"({"errno":0})"));
    auto reply = client_->GetAuditTaskList(with([](ListQuery& q) { q.page = 2; }),
                                           platform_->baseUrl(), "c=1");
    ASSERT_FALSE(reply.has_value()) << status;
    EXPECT_EQ(reply.error().message,
              fmt::format("HTTP error! status: {}, URL: {}/edushop/question/audittask/list?"
                          "clueID=&clueType=1&pn=2&rn=20&step=1&subject=2",
                          status, platform_->baseUrl()));
    EXPECT_EQ(reply.error().kind, ErrorKind::HttpStatus) << status;
  }
}

TEST_P(PlatformRequests, UndecodableBodiesGiveTheReaderError) {
  for (const char* body : {"<html>login</html>", R"({"errno":"1"})", R"({"errno":0}{"errno":0})"}) {
    platform_->scriptNext(fake::Endpoint::UserInfo, fake::Reply::answer(200, body));
    auto reply = client_->GetUserInfo(platform_->baseUrl(), "c=1");
    ASSERT_FALSE(reply.has_value()) << body;
    EXPECT_TRUE(reply.error().message.starts_with("json: ")) << reply.error().message;
    EXPECT_EQ(reply.error().kind, ErrorKind::Decode) << body;
  }
  platform_->scriptNext(fake::Endpoint::UserInfo, fake::Reply::answer(200, "null"));
  auto empty = client_->GetUserInfo(platform_->baseUrl(), "c=1");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->Errno, 0);
  EXPECT_EQ(empty->Data.UserName, "");
}

TEST_P(PlatformRequests, MalformedBaseAddressFailsBeforeSending) {
  for (const char* base : {"", "not a url", "ftp://127.0.0.1", "http://exa mple.com"}) {
    auto reply = client_->GetUserInfo(base, "c=1");
    ASSERT_FALSE(reply.has_value()) << base;
    EXPECT_EQ(reply.error().kind, ErrorKind::Invalid) << base << ": " << reply.error().message;
  }
  EXPECT_EQ(platform_->connectionsAccepted(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachTransport, PlatformRequests,
                         ::testing::ValuesIn(fake::kEveryTransport),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::platform
