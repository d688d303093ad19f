// A child's standard output cut into lines as it arrives, the same on both systems: a program's
// text-mode output ends its lines with "\r\n" on Windows, and callers compare lines as "...\n".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane::test_support {

class ChildLines {
 public:
  enum class Read { More, Late, Ended };

  void add(std::string_view bytes) { pending_.append(bytes); }
  void end() { ended_ = true; }
  bool ended() const { return ended_; }

  // The next whole line, reading more with `readMore` (which says what it got) until there is one.
  template <typename ReadMore>
  std::expected<std::string, std::string> next(ReadMore&& readMore) {
    for (;;) {
      if (auto line = takeLine()) return std::move(*line);
      switch (readMore()) {
        case Read::More:
          break;
        case Read::Late:
          return std::unexpected("no whole line in time");
        case Read::Ended:
          return std::unexpected("the output ended before a whole line");
      }
    }
  }

  // What came after the last whole line.
  std::string takeRest() { return std::exchange(pending_, {}); }

 private:
  std::optional<std::string> takeLine() {
    const auto end = pending_.find('\n');
    if (end == std::string::npos) return std::nullopt;
    const bool crlf = end > 0 && pending_[end - 1] == '\r';
    std::string line = pending_.substr(0, crlf ? end - 1 : end);
    line += '\n';
    pending_.erase(0, end + 1);
    return line;
  }

  std::string pending_;
  bool ended_ = false;
};

}  // namespace quorvane::test_support
