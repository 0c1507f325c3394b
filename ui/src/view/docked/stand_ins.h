#pragma once
// Plain stand-ins for parts of the main window that are not built yet; each takes the place
// (and the growth) the real part will have, so the layout around it is already right.
#include "core/state/editor_state.h"
#include "toolkit/widget.h"

namespace orvel::stand_in {

// The viewport panels: one empty panel "v0" growing both ways.
Node viewport_area(const EditorState& state);
// The asset browser inside its dock: the dock's title, growing both ways.
Node asset_browser(const EditorState& state);

}  // namespace orvel::stand_in
