/*
 * Turns JSON text into a flat run of tokens by recursive descent, checking syntax, UTF-8 and
 * number range on the way. Tape::scan pairs an empty tape with a Scanner; value() picks a rule
 * from the first character, and object() and array() call back into it for their contents. The
 * rules share one cursor and one token list, so tokens stand in text order. A rule that fails
 * rolls nothing back: scan discards the whole tape. Token texts are views into the input or into
 * the tape's arena, so the input must outlive the tape.
 */
#include "platform/json_tape.h"

#include <algorithm>
#include <charconv>

namespace quorvane::json_tape {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The size of the code point picks the byte count: U+738B takes the third branch and becomes E7 8E
// 8B. Surrogates are not checked here, so escape() has to pair or refuse them first.
void appendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// from_chars stops at the first character it cannot use, so "1.5" yields 1 but fails the stop ==
// end test. Literals with a minus sign are tried as int64 and the rest as uint64:
// 18446744073709551615 fits, one more does not.
bool fitsAnInteger(std::string_view literal) {
  const char* end = literal.data() + literal.size();
  if (literal.starts_with('-')) {
    std::int64_t value = 0;
    auto [stop, ec] = std::from_chars(literal.data(), end, value);
    return ec == std::errc{} && stop == end;
  }
  std::uint64_t value = 0;
  auto [stop, ec] = std::from_chars(literal.data(), end, value);
  return ec == std::errc{} && stop == end;
}

}  // namespace

// One pass over the text. Every method returns false to give up.
class Scanner {
 public:
  Scanner(std::string_view text, Tape& tape) : text_(text), tape_(tape) {}

  bool run() {
    skipWhiteSpace();
    if (!value(0)) return false;
    skipWhiteSpace();
    // Anything but white space after the first complete value is refused, as in "{} {}".
    return pos_ == text_.size();
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skipWhiteSpace() {
    while (!atEnd()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Sets next to the following index, which is already right for scalars, keys and empty
  // containers. A filled container corrects its own once its contents are pushed.
  std::uint32_t push(Kind kind, std::string_view text = {}) {
    auto index = static_cast<std::uint32_t>(tape_.tokens_.size());
    tape_.tokens_.push_back(Token{kind, index + 1, text});
    return index;
  }

  bool literal(std::string_view word, Kind kind) {
    // substr clamps at the end of the text, so a cut-off "tru" just compares unequal. What follows
    // the word is the caller's concern: "nullx" fails there, on the x.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    push(kind);
    return true;
  }

  bool value(int depth) {
    if (atEnd()) return false;
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"': {
        std::string_view text;
        if (!string(text)) return false;
        push(Kind::String, text);
        return true;
      }
      case 't':
        return literal("true", Kind::True);
      case 'f':
        return literal("false", Kind::False);
      case 'n':
        return literal("null", Kind::Null);
      // Every other character lands here; number() refuses one that is neither a minus sign nor a
      // digit.
      default:
        return number();
    }
  }

  bool object(int depth) {
    // The outermost container has depth 1, so 64 levels pass and the 65th gives up. This also
    // bounds the recursion.
    if (depth > kMaxDepth) return false;
    ++pos_;
    // Kept as an index, not a reference, since pushing the contents may reallocate the token
    // vector.
    std::uint32_t self = push(Kind::Object);
    skipWhiteSpace();
    if (!atEnd() && peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      skipWhiteSpace();
      // Catches a trailing comma too: after "," the loop returns here and finds "}" where a key
      // must start.
      if (atEnd() || peek() != '"') return false;
      std::string_view key;
      if (!string(key)) return false;
      push(Kind::String, key);
      skipWhiteSpace();
      if (atEnd() || peek() != ':') return false;
      ++pos_;
      skipWhiteSpace();
      if (!value(depth)) return false;
      skipWhiteSpace();
      if (atEnd()) return false;
      char c = text_[pos_++];
      if (c == '}') break;
      if (c != ',') return false;
    }
    // For {"a":1} the tokens are object, key and number, so the object's next changes from 1 to 3.
    tape_.tokens_[self].next = tape_.size();
    return true;
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++pos_;
    std::uint32_t self = push(Kind::Array);
    skipWhiteSpace();
    if (!atEnd() && peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      skipWhiteSpace();
      // "[1,]" fails here, because value() hands the "]" to number().
      if (!value(depth)) return false;
      skipWhiteSpace();
      if (atEnd()) return false;
      char c = text_[pos_++];
      if (c == ']') break;
      if (c != ',') return false;
    }
    tape_.tokens_[self].next = tape_.size();
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number() {
    std::size_t start = pos_;
    if (!atEnd() && peek() == '-') ++pos_;
    if (atEnd() || !isDigit(peek())) return false;
    // A leading zero ends the integer part. In "01" the 1 stays unread, and the caller refuses it
    // because it expects a comma, a closing bracket or the end.
    if (peek() == '0') {
      ++pos_;
    } else {
      while (!atEnd() && isDigit(peek())) ++pos_;
    }
    if (!atEnd() && peek() == '.') {
      ++pos_;
      if (atEnd() || !isDigit(peek())) return false;
      while (!atEnd() && isDigit(peek())) ++pos_;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
      if (atEnd() || !isDigit(peek())) return false;
      while (!atEnd() && isDigit(peek())) ++pos_;
    }
    std::string_view literal = text_.substr(start, pos_ - start);
    // The full parser refuses a number that overflows a double; give up on any literal
    // that is not a 64-bit integer and does not convert cleanly.
    if (!fitsAnInteger(literal)) {
      double ignored = 0;
      auto [stop, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), ignored);
      if (ec != std::errc{} || stop != literal.data() + literal.size()) return false;
    }
    // The token keeps the spelling and not the parsed value, so the reader chooses the type to
    // convert to.
    push(Kind::Number, literal);
    return true;
  }

  // The bytes of one well-formed UTF-8 sequence starting at pos_ (a lead byte >= 0x80),
  // with the same limits as the full parser: no overlong forms, no surrogates, at most U+10FFFF.
  bool utf8Sequence() {
    // Yields 0 past the end, which lies in none of the ranges below, so a sequence cut off by the
    // end of the text fails.
    auto byte = [&](std::size_t at) -> unsigned {
      return at < text_.size() ? static_cast<unsigned char>(text_[at]) : 0u;
    };
    auto inRange = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
    unsigned lead = byte(pos_);
    unsigned b1 = byte(pos_ + 1);
    std::size_t length = 0;
    // The second byte's range carries the limits: ED A0 would begin a surrogate, F4 90 a value
    // above U+10FFFF. C0 and C1 match no branch, as they could only begin overlong forms.
    if (inRange(lead, 0xC2, 0xDF)) {
      length = inRange(b1, 0x80, 0xBF) ? 2 : 0;
    } else if (lead == 0xE0) {
      length = inRange(b1, 0xA0, 0xBF) ? 3 : 0;
    } else if (inRange(lead, 0xE1, 0xEC) || inRange(lead, 0xEE, 0xEF)) {
      length = inRange(b1, 0x80, 0xBF) ? 3 : 0;
    } else if (lead == 0xED) {
      length = inRange(b1, 0x80, 0x9F) ? 3 : 0;
    } else if (lead == 0xF0) {
      length = inRange(b1, 0x90, 0xBF) ? 4 : 0;
    } else if (inRange(lead, 0xF1, 0xF3)) {
      length = inRange(b1, 0x80, 0xBF) ? 4 : 0;
    } else if (lead == 0xF4) {
      length = inRange(b1, 0x80, 0x8F) ? 4 : 0;
    }
    if (length == 0) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (!inRange(byte(pos_ + i), 0x80, 0xBF)) return false;
    }
    pos_ += length;
    return true;
  }

  bool hex4(std::uint32_t& out) {
    // pos_ never passes the size, so this unsigned subtraction cannot wrap.
    if (text_.size() - pos_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hexDigit(text_[pos_ + i]);
      if (digit < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    pos_ += 4;
    return true;
  }

  // After a backslash: appends what the escape stands for.
  bool escape(std::string& out) {
    if (atEnd()) return false;
    char c = text_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (text_.substr(pos_, 2) != "\\u") return false;
      pos_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, unit);
    return true;
  }

  // Leaves pos_ after the closing quote and pushes no token; that is up to the caller. Until the
  // first escape the result is a slice of the input; from then on the string is gathered piece by
  // piece in the arena.
  bool string(std::string_view& out) {
    ++pos_;  // the opening quote
    std::size_t start = pos_;
    bool escaped = false;
    std::size_t arenaStart = 0;
    while (true) {
      // Text without escapes, the bulk of most replies, in a tight loop.
      if (!escaped) {
        while (pos_ < text_.size()) {
          auto plain = static_cast<unsigned char>(text_[pos_]);
          if (plain >= 0x80) {
            if (!utf8Sequence()) return false;
            continue;
          }
          // Only stops the fast loop; the checks after it tell a closing quote, a control
          // character and a backslash apart.
          if (plain < 0x20 || plain == '"' || plain == '\\') break;
          ++pos_;
        }
      }
      if (atEnd()) return false;
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        std::string& arena = tape_.unescaped_;
        if (!escaped) {
          // Reserved once for the whole text, and never within the string's own small buffer,
          // which a move of the tape would copy: views into it then stay valid.
          if (!arenaReserved_) {
            arena.reserve(std::max<std::size_t>(text_.size(), 64));
            arenaReserved_ = true;
          }
          // Earlier strings may already be in the arena, so remember where this one begins. The
          // part scanned so far goes in first: for ab\n that is "ab", then the newline.
          arenaStart = arena.size();
          arena.append(text_.substr(start, pos_ - start));
          escaped = true;
        }
        ++pos_;
        if (!escape(arena)) return false;
        continue;
      }
      std::size_t from = pos_;
      if (c < 0x80) {
        ++pos_;
      } else if (!utf8Sequence()) {
        return false;
      }
      if (escaped) tape_.unescaped_.append(text_.substr(from, pos_ - from));
    }
    if (escaped) {
      // The arena's tail is exactly this string, since one string is finished before the next
      // begins. Later strings only append behind it.
      out = std::string_view(tape_.unescaped_).substr(arenaStart);
    } else {
      out = text_.substr(start, pos_ - start);
    }
    ++pos_;  // the closing quote
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool arenaReserved_ = false;
  Tape& tape_;
};

std::optional<Tape> Tape::scan(std::string_view text) {
  Tape tape;
  tape.tokens_.reserve(16);
  if (!Scanner(text, tape).run()) return std::nullopt;
  return tape;
}

// Narrower than what the scanner accepts: 9223372036854775808 makes a valid Number token but gives
// nullopt here. So do 1.0 and 1e2, where parsing stops before the end.
std::optional<std::int64_t> integerLiteral(std::string_view literal) {
  std::int64_t value = 0;
  const char* end = literal.data() + literal.size();
  auto [stop, ec] = std::from_chars(literal.data(), end, value);
  if (ec != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace quorvane::json_tape
