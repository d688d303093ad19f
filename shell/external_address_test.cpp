/*
 * Checks isWebAddress against a table of addresses that may or may not be opened, covering other
 * schemes, missing hosts, relative forms and unwanted bytes.
 */
#include "shell/external_address.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::shell {
namespace {

struct AddressCase {
  std::string address;
  bool opens;
};

TEST(ExternalAddress, OnlyWholeWebAddressesReachTheBrowser) {
  // The case with a NUL gives its length, 20 characters of address plus the NUL and an x, because
  // a plain literal would end at the NUL and pass as a good address.
  const AddressCase cases[] = {
      {"https://example.com/help?topic=1#a", true},
      {"http://example.com", true},
      {"https://[::1]:8443/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"smb://server/share", false},
      {"/relative/path", false},
      {"relative.html", false},
      {"//example.com/protocol-relative", false},
      {"https://example.com/\nfile:///etc/passwd", false},
      {"https://example.com/\r\n", false},
      {"https://example.com/a b", false},
      {"https://example.com/\t", false},
      {std::string("https://example.com/\0x", 22), false},
      {"https://example.com/\x7f", false},
      {" https://example.com/", false},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"https:example.com", false},
      {"ftp://example.com/", false},
      {"HTTPS://EXAMPLE.COM/", false},
      {"", false},
  };
  for (const auto& [address, opens] : cases) {
    // PrintToString escapes control characters, so a failing row can be told apart in the output.
    EXPECT_EQ(isWebAddress(address), opens) << testing::PrintToString(address);
  }
}

}  // namespace
}  // namespace quorvane::shell
