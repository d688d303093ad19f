#pragma once

#include <span>
#include <string_view>

namespace quorvane::app {

// One file of the page tree built into the program.
struct PageFile {
  std::string_view path;  // relative to the tree's root: "index.html", "assets/index-x.js"
  std::span<const unsigned char> bytes;
  std::string_view mimeType;
};

// Every file of the built tree, sorted by path. The storage is static and
// read-only, so the views stay valid for the life of the process.
std::span<const PageFile> builtPageFiles();

// What the page's origin serves at `requestPath` (an absolute path, without
// query): "/" is the start page and "/assets/..." the built files; every other
// path, traversal attempts included, is not found (nullptr). Thread-safe.
const PageFile* findPageFile(std::string_view requestPath);

// Lookup over any table, so the rules can be tested on a tree of our own.
const PageFile* findPageFile(std::span<const PageFile> tree, std::string_view requestPath);

}  // namespace quorvane::app
