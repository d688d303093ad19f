#include "shell/windows/cookie_key_reply.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvane::shell::windows {
namespace {

std::vector<unsigned char> fromBase64(const std::string& text) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> bytes;
  unsigned group = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    group = (group << 6) | static_cast<unsigned>(kDigits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<unsigned char>((group >> bits) & 0xFF));
    }
  }
  return bytes;
}

class CookieKeyReplyTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("quorvane-key-reply-test-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path keyFile() const { return folder_ / "quorvane" / "cookie-key.bin"; }

  std::filesystem::path folder_;
};

TEST_F(CookieKeyReplyTest, ThePageGetsTheSealedKeyMadeOnFirstUseAndTheSameOneAfter) {
  const auto first = cookieKeyReply(ProtectedKeyFile(keyFile()));
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::filesystem::exists(keyFile())) << "the key was handed out before it was kept";

  const auto reply = nlohmann::json::parse(*first);
  ASSERT_TRUE(reply.is_object() && reply.size() == 1 && reply["key"].is_string()) << *first;
  const auto handed = fromBase64(reply["key"].get<std::string>());
  const auto kept = ProtectedKeyFile(keyFile()).getOrCreate();
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(handed, std::vector<unsigned char>(kept->begin(), kept->end()));

  // A later start, another load of the page: the same key.
  EXPECT_EQ(cookieKeyReply(ProtectedKeyFile(keyFile())), first);
}

TEST_F(CookieKeyReplyTest, AKeyFileThatCannotBeUnsealedRejectsTheCallAndStays) {
  std::filesystem::create_directories(keyFile().parent_path());
  const std::string notSealed(200, 'x');
  std::ofstream(keyFile(), std::ios::binary) << notSealed;

  const auto reply = cookieKeyReply(ProtectedKeyFile(keyFile()));
  ASSERT_FALSE(reply) << "answered " << *reply;
  EXPECT_NE(reply.error().find("cookie-key.bin"), std::string::npos) << reply.error();

  std::ifstream in(keyFile(), std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, notSealed) << "a key file that failed was replaced, losing its cookies";
}

}  // namespace
}  // namespace quorvane::shell::windows
