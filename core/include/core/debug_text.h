#pragma once

#include <string>
#include <string_view>

namespace orvel {

// The text as a quoted literal for debug output: enclosed in double quotes, with quotes,
// backslashes and control characters escaped (\", \\, \n, \r, \t, \0, else \u{hex}).
// Ill-formed UTF-8 is shown with U+FFFD in its place.
std::string debug_quoted(std::string_view text);

}  // namespace orvel
