// The Run key's value, on the machine the test runs on (Wine's own registry
// under ctest --preset windows); whatever stood there before is put back.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/autostart.h"

namespace quorvane::shell {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::wstring> runValue() {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"quorvane", RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1);
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"quorvane", RRF_RT_REG_SZ, nullptr, text.data(),
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(text.data());
}

std::wstring ownPath() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::wstring(buffer.data(), length);
}

TEST(AutostartRunKey, HoldsTheQuotedProgramWhileOnAndNothingOnceOff) {
  const auto before = startsWithSession("org.quorvane.Quorvane");
  ASSERT_TRUE(before) << before.error().message;

  ASSERT_TRUE(setStartsWithSession("org.quorvane.Quorvane", true));
  EXPECT_EQ(startsWithSession("org.quorvane.Quorvane"), true);
  EXPECT_EQ(runValue(), L"\"" + ownPath() + L"\"");

  ASSERT_TRUE(setStartsWithSession("org.quorvane.Quorvane", false));
  EXPECT_EQ(startsWithSession("org.quorvane.Quorvane"), false);
  EXPECT_EQ(runValue(), std::nullopt);
  // Off again is no failure.
  EXPECT_TRUE(setStartsWithSession("org.quorvane.Quorvane", false));

  // A worker's own setting survives a test run on their machine (as this program's path).
  if (*before) {
    EXPECT_TRUE(setStartsWithSession("org.quorvane.Quorvane", true));
  }
}

}  // namespace
}  // namespace quorvane::shell
