// Which files and platform addresses let a debug build trust the sandbox's CA.
#include "app/sandbox_ca_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using Kind = SandboxCaError::Kind;

constexpr std::string_view kPem =
    "-----BEGIN CERTIFICATE-----\nMIIBfake\n-----END CERTIFICATE-----\n";

// A private folder (as scripts/run makes one) holding the file a case asks for.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "sandbox-ca-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

enum class Layout { File, Symlink, Directory, Missing };

struct Case {
  const char* name;
  const char* baseAddress;
  Layout layout;
  std::string_view content;
  mode_t mode;
  std::optional<Kind> refusal;  // none: trusted
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

const std::string kBig(70 * 1024, 'x');

const Case kCases[] = {
    {"TheSandboxsOwnAddress", "https://127.0.0.1:18480", Layout::File, kPem, 0600, std::nullopt},
    {"LocalhostWithoutAPort", "https://localhost", Layout::File, kPem, 0644, std::nullopt},
    {"Ipv6Loopback", "https://[::1]:8443", Layout::File, kPem, 0600, std::nullopt},
    {"ARealPlatform", "https://platform.example.com", Layout::File, kPem, 0600, Kind::NotLocal},
    {"ALookalikeHost", "https://127.0.0.1.example.com", Layout::File, kPem, 0600, Kind::NotLocal},
    {"ALookalikeAfterLocalhost", "https://localhost.example.com:443", Layout::File, kPem, 0600,
     Kind::NotLocal},
    {"PlainHttp", "http://127.0.0.1:18480", Layout::File, kPem, 0600, Kind::NotLocal},
    {"AnEmptyPort", "https://127.0.0.1:", Layout::File, kPem, 0600, Kind::NotLocal},
    {"GroupWritable", "https://127.0.0.1:18480", Layout::File, kPem, 0660, Kind::NotPrivate},
    {"WorldWritable", "https://127.0.0.1:18480", Layout::File, kPem, 0606, Kind::NotPrivate},
    {"ASymbolicLink", "https://127.0.0.1:18480", Layout::Symlink, kPem, 0600, Kind::Unreadable},
    {"AFolder", "https://127.0.0.1:18480", Layout::Directory, {}, 0700, Kind::NotPrivate},
    {"NoFile", "https://127.0.0.1:18480", Layout::Missing, {}, 0600, Kind::Unreadable},
    {"NotACertificate", "https://127.0.0.1:18480", Layout::File, "hello\n", 0600,
     Kind::NotACertificate},
    {"TooBig", "https://127.0.0.1:18480", Layout::File, kBig, 0600, Kind::NotACertificate},
};

class SandboxCaFile : public testing::TestWithParam<Case> {};

TEST_P(SandboxCaFile, IsTrustedOnlyWhenPrivateAndForAPlatformOnThisMachine) {
  const Case& c = GetParam();
  const Folder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path target = folder.path() / "real-ca.pem";
  const fs::path named = folder.path() / "ca.pem";
  if (c.layout == Layout::File || c.layout == Layout::Symlink) {
    const fs::path written = c.layout == Layout::File ? named : target;
    std::ofstream(written, std::ios::binary) << c.content;
    ASSERT_EQ(::chmod(written.c_str(), c.mode), 0);
    if (c.layout == Layout::Symlink) fs::create_symlink(target, named);
  } else if (c.layout == Layout::Directory) {
    fs::create_directory(named);
  }

  const auto pem = readSandboxCa(named.string(), c.baseAddress);
  if (!c.refusal) {
    ASSERT_TRUE(pem) << pem.error().message;
    EXPECT_EQ(*pem, c.content);
  } else {
    ASSERT_FALSE(pem);
    EXPECT_EQ(pem.error().kind, *c.refusal) << pem.error().message;
    EXPECT_FALSE(pem.error().message.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SandboxCaFile, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::app
