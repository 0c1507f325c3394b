#pragma once
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

struct EditorState;

// The content inside the inspector's panel frame: the Background(0) box of the theme the
// frame is painted with (the application's current theme), one padding unit around it.
Node frame_inspector_panel(const EditorState& state, Node content);
// The same with `theme`'s Background(0) box resolved now.
Node frame_inspector_panel(const Theme& theme, Node content);

}  // namespace orvel
