#pragma once
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

// The content inside the inspector's panel frame: the theme's Background(0) box, resolved
// now, with one padding unit around it.
Node frame_inspector_panel(const Theme& theme, Node content);

}  // namespace orvel
