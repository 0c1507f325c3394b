// The icon sheets under toolkit/icons, pulled into the binary at build time.
#include "toolkit/icon_sheets.h"

#include <cstdint>
#include <string>

// The begin and end labels bracket the file's bytes, so end minus begin is its exact length. The
// zero byte comes after the end label and is not counted. The closing .popsection puts the
// assembler back in the section it was in, so the code that follows is not emitted into the data
// section.
#define ORVEL_EMBED(name, path)                                   \
  __asm__(".pushsection .rodata.orvel_" #name ", \"a\", @progbits\n" \
          ".global orvel_" #name "_begin\n"                       \
          "orvel_" #name "_begin:\n"                               \
          ".incbin \"" path "\"\n"                                 \
          ".global orvel_" #name "_end\n"                          \
          "orvel_" #name "_end:\n"                                 \
          ".byte 0\n"                                              \
          ".popsection\n");                                        \
  extern "C" const char orvel_##name##_begin[];                    \
  extern "C" const char orvel_##name##_end[];

ORVEL_EMBED(icons_app16, ORVEL_ICON_DIR "/app16.svg")
ORVEL_EMBED(icons_app24, ORVEL_ICON_DIR "/app24.svg")
ORVEL_EMBED(icons_inspector, ORVEL_ICON_DIR "/inspector.svg")
ORVEL_EMBED(icons_tool, ORVEL_ICON_DIR "/tool.svg")

namespace orvel {

// Lengths come from the label pairs, not from a search for a zero byte. Each call copies the
// sheets again.
std::vector<IconFontSource> builtin_icon_fonts() {
  return {
      {std::string(orvel_icons_app16_begin, orvel_icons_app16_end), "app", false},
      {std::string(orvel_icons_app24_begin, orvel_icons_app24_end), "app", true},
      {std::string(orvel_icons_inspector_begin, orvel_icons_inspector_end), "inspector", true},
      {std::string(orvel_icons_tool_begin, orvel_icons_tool_end), "tool", true},
  };
}

}  // namespace orvel
