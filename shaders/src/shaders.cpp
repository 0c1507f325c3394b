// WGSL texts under shaders/wgsl, pulled into the binary at build time.
#include "shaders/shaders.h"

#define ORVEL_EMBED_TEXT(name, file)                                \
  __asm__(".pushsection .rodata.orvel_wgsl_" #name ", \"a\", @progbits\n" \
          ".global orvel_wgsl_" #name "_begin\n"                      \
          "orvel_wgsl_" #name "_begin:\n"                              \
          ".incbin \"" ORVEL_WGSL_DIR "/" file "\"\n"                  \
          ".global orvel_wgsl_" #name "_end\n"                         \
          "orvel_wgsl_" #name "_end:\n"                                \
          ".byte 0\n"                                                  \
          ".popsection\n");                                            \
  extern "C" const char orvel_wgsl_##name##_begin[];                  \
  extern "C" const char orvel_wgsl_##name##_end[];

ORVEL_EMBED_TEXT(shape, "shape.wgsl")

namespace orvel::shaders {

std::string_view shape() { return {orvel_wgsl_shape_begin, orvel_wgsl_shape_end}; }

}  // namespace orvel::shaders
