/*
 * Measures bracket nesting in one pass without recursion, so even very deep text costs no stack.
 */
#include "shell/json_depth.h"

namespace quorvane::shell {

bool nestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  // True for the one character after a backslash, so an escaped quote does not end the string.
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        // With a limit of 2, "[[]]" passes and "[[[" stops at the third bracket.
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // Unbalanced closers are the parser's to reject; never wrap below zero.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace quorvane::shell
