// Reads arbitrary bytes as a plain document and as the body of a compressed one; the two
// must agree.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "document_families_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data), size);
  const std::string why = orvel::model::fuzzing::families_disagree(input);
  if (!why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
  }
  return 0;
}
