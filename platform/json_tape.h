#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A fast, allocation-light way to read the platform's ordinary replies: the text is checked
// and cut into a flat list of tokens (a "tape") in one pass, without building a tree.
//
// The scanner is deliberately conservative: it accepts only text that the full JSON parser
// (nlohmann) accepts too, with the same values, and gives up on anything it does not handle
// (nesting deeper than kMaxDepth, a lone surrogate escape, invalid UTF-8, any syntax error).
// Giving up is not an error: callers then take the full parser's path, which also produces
// the error texts. See docs/platform-client.md.
namespace quorvane::json_tape {

enum class Kind : std::uint8_t { Null, False, True, Number, String, Object, Array };

struct Token {
  Kind kind = Kind::Null;
  // Index of the token after this value and everything inside it.
  std::uint32_t next = 0;
  // String: the text with escapes resolved. Number: the literal as written.
  std::string_view text;
};

inline constexpr int kMaxDepth = 64;

// An object's token is followed by its members, each a String token (the key) and the
// value's tokens; an array's by its elements' tokens.
class Tape {
 public:
  // Nullopt when the scanner gives up (see above).
  static std::optional<Tape> scan(std::string_view text);

  const Token& at(std::uint32_t index) const { return tokens_[index]; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(tokens_.size()); }

  Tape(Tape&&) noexcept = default;
  Tape& operator=(Tape&&) noexcept = default;
  Tape(const Tape&) = delete;
  Tape& operator=(const Tape&) = delete;

 private:
  Tape() = default;
  std::vector<Token> tokens_;
  // Holds strings whose escapes had to be resolved; reserved up front so that views into it
  // stay valid (a resolved string is never longer than its literal).
  std::string unescaped_;

  friend class Scanner;
};

// One value on a tape.
struct Value {
  const Tape* tape = nullptr;
  std::uint32_t index = 0;

  const Token& token() const { return tape->at(index); }
  Kind kind() const { return token().kind; }
};

// The integer a number literal spells when it is written as an integer within int64.
std::optional<std::int64_t> integerLiteral(std::string_view literal);

}  // namespace quorvane::json_tape
