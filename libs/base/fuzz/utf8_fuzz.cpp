#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"

// Lossy conversion of any bytes must give valid UTF-8 that converts to itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string lossy = orvel::utf8_lossy(input);
  if (!orvel::is_valid_utf8(lossy)) std::abort();
  if (orvel::utf8_lossy(lossy) != lossy) std::abort();
  if (orvel::is_valid_utf8(input) != (lossy == input)) std::abort();
  return 0;
}
