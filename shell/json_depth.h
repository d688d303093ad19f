#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane::shell {

// How deep a bridge message may nest arrays and objects. A real call is an
// object holding an argument list of flat values and shallow settings objects;
// this leaves plenty of room above that.
inline constexpr std::size_t kMaxCallNesting = 64;

// Whether the JSON text `text` opens more than `limit` arrays or objects inside
// one another, counted on the raw text (brackets inside strings do not count)
// so that nothing recurses over a message before it is known to be shallow.
// Text that is not JSON is counted the same way; the parser rejects it after.
bool nestsDeeperThan(std::string_view text, std::size_t limit);

}  // namespace quorvane::shell
