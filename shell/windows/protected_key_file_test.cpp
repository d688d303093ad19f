/*
 * Runs ProtectedKeyFile against real files and the real DPAPI in a temporary folder. The tests
 * cover the creation of a key, its rereading by new store objects, and the refusal of damaged or
 * foreign files and of unusable folders. Helpers read and write raw bytes, so a test can compare
 * the file before and after a call or plant its own content. The fixture removes the folder around
 * each test, so no key carries over.
 */
#include "shell/windows/protected_key_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorvane::shell::windows {
namespace {

std::vector<char> bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const std::vector<char>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ProtectedKeyFileTest : public testing::Test {
 protected:
  // The process id keeps test processes running at the same time apart, and the removal clears
  // what a crashed run left. The folder is not created here, so getOrCreate() has to make the
  // missing parents itself.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("quorvane-key-test-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path keyFile() const { return folder_ / "data" / "cookie-key.bin"; }

  std::filesystem::path folder_;
};

TEST_F(ProtectedKeyFileTest, MadeOnceAndReadBackTheSameByEveryStore) {
  const ProtectedKeyFile store(keyFile());
  const auto made = store.getOrCreate();
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_NE(*made, CookieKey{}) << "a key of zeros was not made at random";
  const std::vector<char> sealed = bytesOf(keyFile());

  // The file does not hold the key in the clear.
  const std::string onDisk(sealed.begin(), sealed.end());
  EXPECT_EQ(onDisk.find(std::string(made->begin(), made->end())), std::string::npos);

  for (int start = 0; start < 3; ++start) {
    // A new store object each round means the key can only have come from the file, not from
    // memory.
    const auto again = ProtectedKeyFile(keyFile()).getOrCreate();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *made);
  }
  EXPECT_EQ(bytesOf(keyFile()), sealed) << "a later start rewrote the key file";
  // Nothing staged is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keyFile().parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ProtectedKeyFileTest, TwoFoldersTwoKeys) {
  const auto first = ProtectedKeyFile(folder_ / "a" / "key").getOrCreate();
  const auto second = ProtectedKeyFile(folder_ / "b" / "key").getOrCreate();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
}

TEST_F(ProtectedKeyFileTest, ABlobThatWasTamperedWithIsRefusedAndKept) {
  ASSERT_TRUE(ProtectedKeyFile(keyFile()).getOrCreate());
  const std::vector<char> sealed = bytesOf(keyFile());
  // Keeps the three offsets below distinct: a blob of 200 bytes, for example, gives 0, 100 and
  // 199.
  ASSERT_GT(sealed.size(), 64u);
  // One flipped bit at the start, the middle and the end of the blob.
  for (const std::size_t at : {std::size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
    std::vector<char> tampered = sealed;
    tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
    writeBytes(keyFile(), tampered);
    const auto read = ProtectedKeyFile(keyFile()).getOrCreate();
    ASSERT_FALSE(read) << "byte " << at;
    EXPECT_EQ(read.error().fault, KeyFault::Unsealable) << "byte " << at;
    // A refusal must leave the file as it was, damage included, because getOrCreate() makes a new
    // key only when no file exists.
    EXPECT_EQ(bytesOf(keyFile()), tampered) << "the refused file was replaced";
  }
}

TEST_F(ProtectedKeyFileTest, FilesThatHoldNoKeyAreRefused) {
  std::filesystem::create_directories(keyFile().parent_path());
  // The last entry has exactly a key's 32 bytes, so a raw key-sized file is refused too. Unsealing
  // fails before the unsealed size is checked, which is why the fault is Unsealable and not
  // Malformed.
  const std::vector<std::vector<char>> notKeys = {{}, {'k', 'e', 'y'}, std::vector<char>(32, 'x')};
  for (const auto& bytes : notKeys) {
    writeBytes(keyFile(), bytes);
    const auto read = ProtectedKeyFile(keyFile()).getOrCreate();
    ASSERT_FALSE(read) << bytes.size() << " bytes";
    EXPECT_EQ(read.error().fault, KeyFault::Unsealable) << bytes.size() << " bytes";
  }
}

TEST_F(ProtectedKeyFileTest, AFolderInTheWayIsAStorageFault) {
  // A file where the key's folder should be: nothing can be written.
  std::filesystem::create_directories(folder_);
  // With a file named data in the way, create_directories() only records its error; the staged
  // file then fails to open, and that is what yields Storage.
  writeBytes(folder_ / "data", {'x'});
  const auto made = ProtectedKeyFile(keyFile()).getOrCreate();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().fault, KeyFault::Storage);
}

}  // namespace
}  // namespace quorvane::shell::windows
