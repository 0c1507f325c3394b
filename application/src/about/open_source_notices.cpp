// The open-source notices text, generated at build time from the Debian copyright files of
// the components the build takes in (tools/notices_gen.py) and pulled into the binary.
#include "application/about_view.h"

__asm__(
    ".pushsection .rodata.orvel_open_source_notices, \"a\", @progbits\n"
    ".global orvel_open_source_notices_begin\n"
    "orvel_open_source_notices_begin:\n"
    ".incbin \"" ORVEL_OPEN_SOURCE_NOTICES_PATH "\"\n"
    ".global orvel_open_source_notices_end\n"
    "orvel_open_source_notices_end:\n"
    ".byte 0\n"
    ".popsection\n");

extern "C" const char orvel_open_source_notices_begin[];
extern "C" const char orvel_open_source_notices_end[];

namespace orvel {

std::string_view open_source_notices() {
  return {orvel_open_source_notices_begin,
          static_cast<std::size_t>(orvel_open_source_notices_end - orvel_open_source_notices_begin)};
}

}  // namespace orvel
