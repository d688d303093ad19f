// What the libcurl the program links was built with. On Windows that library is our own build
// (scripts/build-windows-deps): a recipe that loses one of these shows here, not as requests
// that are slower, block the loop or fail on the worker's machine.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace quorvane::platform {
namespace {

struct Feature {
  const char* name;
  int bit;
};

// Each one the engine relies on, on both systems.
constexpr Feature kFeatures[] = {
    // HTTP/2 wherever the platform offers it (nghttp2 inside libcurl).
    {"HTTP2", CURL_VERSION_HTTP2},
    {"SSL", CURL_VERSION_SSL},
    // gzip replies.
    {"LIBZ", CURL_VERSION_LIBZ},
    // Names resolved off the I/O loop's thread, so that a slow resolver holds no other transfer.
    {"ASYNCHDNS", CURL_VERSION_ASYNCHDNS},
};

TEST(CurlBuild, HasEveryFeatureTheEngineUses) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  for (const auto& feature : kFeatures) {
    SCOPED_TRACE(feature.name);
    EXPECT_NE(info->features & feature.bit, 0) << "libcurl " << info->version;
  }
  EXPECT_NE(info->nghttp2_version, nullptr);
}

// Windows' own TLS there, so that Windows' certificate store and updates apply; OpenSSL here.
TEST(CurlBuild, TlsIsTheSystemsOwn) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->ssl_version, nullptr);
#ifdef _WIN32
  constexpr std::string_view kBackend = "Schannel";
#else
  constexpr std::string_view kBackend = "OpenSSL/";
#endif
  EXPECT_TRUE(std::string_view(info->ssl_version).starts_with(kBackend)) << info->ssl_version;
}

#ifdef _WIN32
// Our Windows libcurl has no other protocol, so no address or redirect can reach one.
TEST(CurlBuild, SpeaksHttpAndHttpsOnly) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  std::set<std::string> protocols;
  for (const char* const* protocol = info->protocols; *protocol != nullptr; ++protocol) {
    protocols.insert(*protocol);
  }
  EXPECT_EQ(protocols, (std::set<std::string>{"http", "https"}));
}
#endif

}  // namespace
}  // namespace quorvane::platform
