#include "app/page_tree/page_tree.h"

#include <algorithm>

namespace quorvane::app {

namespace {

constexpr std::string_view kStartPage = "index.html";
constexpr std::string_view kAssetsPrefix = "/assets/";

}  // namespace

const PageFile* findPageFile(std::span<const PageFile> tree, std::string_view requestPath) {
  std::string_view wanted;
  if (requestPath == "/") {
    wanted = kStartPage;
  } else if (requestPath.starts_with(kAssetsPrefix) && requestPath.size() > kAssetsPrefix.size()) {
    // Only exact names of built files match, so "..", "%2e%2e", doubled
    // slashes and the like fall through to not found without being parsed.
    wanted = requestPath.substr(1);
  } else {
    return nullptr;
  }
  auto found = std::ranges::find(tree, wanted, &PageFile::path);
  return found == tree.end() ? nullptr : &*found;
}

const PageFile* findPageFile(std::string_view requestPath) {
  return findPageFile(builtPageFiles(), requestPath);
}

}  // namespace quorvane::app
