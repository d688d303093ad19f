#pragma once

#include <string>
#include <string_view>

// UTF-8, which the program speaks everywhere, to and from the UTF-16 that
// Windows' wide functions speak. Ill-formed input becomes U+FFFD rather than
// failing: these carry titles, paths and messages, never something to verify.
namespace quorvane::shell::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace quorvane::shell::windows
