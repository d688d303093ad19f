#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::shell {

// The page's one origin, as each window serves it ("quorvane://localhost" under
// WebKitGTK, "https://quorvane.example" under WebView2). Local storage belongs
// to an origin, so a window's origin must never change between releases or the
// worker's accounts are lost.
class PageOrigin {
 public:
  explicit constexpr PageOrigin(std::string_view origin) : origin_(origin) {}

  constexpr std::string_view text() const { return origin_; }
  // The address the window opens: the origin's root document.
  std::string startAddress() const { return std::string(origin_) + "/"; }

  // Whether `uri` is an address of this origin: exactly the origin, then a
  // path. "https://quorvane.example.evil/" and "https://quorvane.example:444/"
  // are other origins.
  bool holds(std::string_view uri) const;

  // The path part of an address of this origin, without its query or fragment;
  // nothing for an address of any other origin.
  std::optional<std::string> pathOf(std::string_view uri) const;

 private:
  std::string_view origin_;
};

}  // namespace quorvane::shell
