#pragma once
// The application's four icon sheets, built into the program.
#include <vector>

#include "toolkit/glyph_atlas.h"

namespace orvel {

// "app" (16 and 24 units), "inspector" and "tool" (24 units), in that order.
std::vector<IconFontSource> builtin_icon_fonts();

}  // namespace orvel
