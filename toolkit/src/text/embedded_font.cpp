// The UI font collection, pulled into the binary at build time from the installed file
// (ORVEL_FONT_COLLECTION_PATH); it is not kept in the repository.
#include "toolkit/font_set.h"

__asm__(
    ".pushsection .rodata.orvel_font_collection, \"a\", @progbits\n"
    ".balign 16\n"
    ".global orvel_font_collection_begin\n"
    "orvel_font_collection_begin:\n"
    ".incbin \"" ORVEL_FONT_COLLECTION_PATH "\"\n"
    ".global orvel_font_collection_end\n"
    "orvel_font_collection_end:\n"
    ".byte 0\n"
    ".popsection\n");

extern "C" const std::uint8_t orvel_font_collection_begin[];
extern "C" const std::uint8_t orvel_font_collection_end[];

namespace orvel {

std::span<const std::uint8_t> embedded_font_collection() {
  return {orvel_font_collection_begin, orvel_font_collection_end};
}

}  // namespace orvel
