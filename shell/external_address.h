#pragma once

#include <string_view>

namespace quorvane::shell {

// Whether the page's openExternal may hand `address` to the system's browser:
// an absolute http or https address with a host, and not one byte of white
// space or control characters. Any other scheme (file:, javascript:, smb:,
// desktop launchers) would let the page start whatever program handles it,
// and a line break could smuggle a second address past a launcher that splits
// its input.
bool isWebAddress(std::string_view address);

}  // namespace quorvane::shell
