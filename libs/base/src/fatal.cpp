/*
 * Ends the program with a message on standard error, flushed before the abort.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace orvel {

void fatal(std::string_view message) noexcept {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace orvel
