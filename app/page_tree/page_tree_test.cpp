/*
 * Checks the page lookup twice over: against the tree really built into the program, and against a
 * small table made here. The fixture loads the start page anew for each of its tests, and the
 * script and style sheet names are read out of its HTML, since their hashes are not known here.
 * The table test pins down which request paths must miss, and the last test covers content types
 * by extension.
 */
#include "app/page_tree/page_tree.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/page_tree/mime_type.h"

namespace quorvane::app {
namespace {

// The bytes are unsigned and their length is known from the span alone, hence the cast and the
// explicit size.
std::string text(const PageFile& file) {
  return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
}

// The start page names the built script and style sheet by their hashed names.
std::string assetNamedBy(const std::string& startPage, const std::string& pattern) {
  std::smatch match;
  // No match gives an empty string, which the callers assert on before looking the name up.
  if (!std::regex_search(startPage, match, std::regex(pattern))) return {};
  // Group 1 is the quoted path alone, without the attribute name around it.
  return match[1].str();
}

class BuiltPageTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const PageFile* start = findPageFile("/");
    // A fatal failure here keeps the test body from running, so RootIsTheStartPage may dereference
    // the start page unchecked.
    ASSERT_NE(start, nullptr);
    startPage = text(*start);
  }
  std::string startPage;
};

TEST_F(BuiltPageTree, RootIsTheStartPage) {
  const PageFile* start = findPageFile("/");
  EXPECT_EQ(start->path, "index.html");
  EXPECT_EQ(start->mimeType, "text/html");
  EXPECT_NE(startPage.find("<title>quorvane</title>"), std::string::npos);
  EXPECT_NE(startPage.find("<div id=\"root\"></div>"), std::string::npos);
}

TEST_F(BuiltPageTree, ServesTheBuiltScriptAsAModule) {
  const std::string script = assetNamedBy(startPage, R"re(src="(/assets/index-[^"]+\.js)")re");
  ASSERT_FALSE(script.empty()) << startPage;
  const PageFile* file = findPageFile(script);
  ASSERT_NE(file, nullptr) << script;
  EXPECT_EQ(file->mimeType, "text/javascript");
  // A floor, so that an empty or stub script fails.
  EXPECT_GT(file->bytes.size(), 1000u);
  // The request path has a leading slash and the stored path has none: "/assets/index-x.js" finds
  // "assets/index-x.js".
  EXPECT_EQ("/" + std::string(file->path), script);
}

TEST_F(BuiltPageTree, ServesTheBuiltStyleSheet) {
  const std::string sheet = assetNamedBy(startPage, R"re(href="(/assets/index-[^"]+\.css)")re");
  ASSERT_FALSE(sheet.empty()) << startPage;
  const PageFile* file = findPageFile(sheet);
  ASSERT_NE(file, nullptr) << sheet;
  EXPECT_EQ(file->mimeType, "text/css");
}

TEST_F(BuiltPageTree, EveryBuiltFileIsUnderAssetsOrTheStartPage) {
  for (const PageFile& file : builtPageFiles()) {
    const bool servable = file.path == "index.html" || file.path.starts_with("assets/");
    EXPECT_TRUE(servable) << file.path;
    if (file.path.starts_with("assets/")) {
      // Compares addresses, not contents: the lookup returns the first entry with that path, so a
      // duplicate path would fail here too.
      EXPECT_EQ(findPageFile("/" + std::string(file.path)), &file) << file.path;
    }
  }
}

TEST(PageTreeLookup, UnknownPathsAndTraversalAreNotFound) {
  const unsigned char bytes[] = {'x'};
  // secret.txt is in the table but outside assets, so a lookup that resolved ".." or served
  // entries from the root would find it.
  const PageFile tree[] = {
      {"assets/app.js", bytes, "text/javascript"},
      {"index.html", bytes, "text/html"},
      {"secret.txt", bytes, "text/plain"},
  };
  EXPECT_EQ(findPageFile(tree, "/")->path, "index.html");
  EXPECT_EQ(findPageFile(tree, "/assets/app.js")->path, "assets/app.js");
  // Paths with a raw NUL are given a length, as a plain literal would stop at it: "/assets/app.js"
  // is 14 characters, so 15 takes in the NUL.
  for (std::string_view path : std::initializer_list<std::string_view>{
           "", "index.html", "/index.html", "/secret.txt", "/nope", "/assets", "/assets/",
           "/assets/nope.js", "/assets/../index.html", "/assets/../secret.txt",
           "/assets/%2e%2e/secret.txt", "/assets/..%2fsecret.txt", "/assets//app.js",
           "//assets/app.js", "/./assets/app.js", "assets/app.js", "/assets/app.js/",
           "/assets/app.js?x=1", "/ASSETS/app.js",
           // Encoded, double-encoded and half-encoded dots; absolute paths;
           // backslashes; NUL, raw and encoded.
           "/assets/%2e%2e%2fsecret.txt", "/assets/%252e%252e/secret.txt",
           "/assets/%252e%252e%252fsecret.txt", "/assets/.%2e/secret.txt",
           "/assets/%2E./secret.txt", "/assets/app%2ejs", "/%2e%2e/secret.txt", "/../secret.txt",
           "/etc/passwd", "/assets//etc/passwd", "/assets/%2fsecret.txt",
           "/assets/\\..\\secret.txt", "/assets\\app.js", "\\assets\\app.js", "C:\\secret.txt",
           "/assets/..%5csecret.txt", std::string_view("/assets/app.js\0", 15),
           std::string_view("/\0/secret.txt", 13), "/assets/app.js%00", "/assets/app.js%00.png",
           "/assets/app.js#x"}) {
    EXPECT_EQ(findPageFile(tree, path), nullptr) << "path: " << path;
  }
}

TEST(MimeType, ByExtension) {
  EXPECT_EQ(mimeTypeFor("assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(mimeTypeFor("assets/index-abc.css"), "text/css");
  EXPECT_EQ(mimeTypeFor("index.html"), "text/html");
  EXPECT_EQ(mimeTypeFor("assets/logo.svg"), "image/svg+xml");
  EXPECT_EQ(mimeTypeFor("assets/font.woff2"), "font/woff2");
  EXPECT_EQ(mimeTypeFor("assets/alert-abc.wav"), "audio/wav");
  EXPECT_EQ(mimeTypeFor("assets/blob.bin"), "application/octet-stream");
  // Ending in the letters "js" is not enough without the dot.
  EXPECT_EQ(mimeTypeFor("assets/js"), "application/octet-stream");
}

}  // namespace
}  // namespace quorvane::app
