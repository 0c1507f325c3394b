#pragma once
// The display settings of one viewport panel, as the viewport inspector shows them under
// the panel's view switch. The page's rows follow the panel's content; each control sends
// a `PropertyMessage` for its setting's tracked id (the aspect-ratio row an AppMessage) and
// never writes the setting. `build_viewport_panel_section` (inspector_host.h) wraps it.
#include <cstddef>
#include <optional>

#include "core/model/values.h"
#include "core/state/editor_state.h"
#include "toolkit/node.h"

namespace orvel {

// The page for the panel's content; none when `panel` is past the end of the panel list.
std::optional<Node> build_panel_settings_page(const EditorState& state, std::size_t panel);

// The colour a background swatch shows for a stored premultiplied colour: un-premultiplied
// and opaque (black when the stored alpha is not above 0).
model::Color shown_background_color(const model::Color& stored);

}  // namespace orvel
