#pragma once

#include <string_view>

namespace orvel {

// Stops the program after a broken invariant: writes the message and a newline to
// standard error and aborts. Never returns; safe from any thread.
[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace orvel
