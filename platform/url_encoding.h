#pragma once

#include <string>
#include <string_view>

namespace quorvane::platform {

// Query component: letters, digits and -_.~ stay, a space becomes '+', every
// other byte becomes %XX with upper-case hexadecimal digits.
std::string escapeQueryComponent(std::string_view text);

// One path segment: as the query rule, but a space is %20 like any other byte.
std::string escapePathSegment(std::string_view text);

}  // namespace quorvane::platform
