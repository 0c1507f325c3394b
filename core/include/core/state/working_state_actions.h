#pragma once

// Editor actions over the working state rather than the document: the interaction modal, the
// brush radius, the viewport panels and the asset folders. None files a history entry or
// raises a notification; out-of-range indices do nothing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/model/enums.h"
#include "core/state/viewport/tool_input.h"

namespace orvel {

struct EditorState;

namespace editor {

// Interaction modal. `services` carries the modal drag (none: the drag does nothing).
void start_interaction_modal(EditorState& editor, std::uint8_t kind, const ToolInputServices& services = {});
void stop_interaction_modal(EditorState& editor);
void start_interaction_modal_centered(EditorState& editor, std::uint8_t kind,
                                      const ToolInputServices& services = {});
void adjust_interaction_modal(EditorState& editor, float delta, const ToolInputServices& services = {});

// Brush radius of the current radius mode; the radius may end at 0 or below.
void reset_brush_radius(EditorState& editor);
// The world radius sized to the surfaces from index `first` on, as a reset sizes it to a
// whole scene: a tenth of their diagonal together. Unchanged when they have no geometry.
void size_brush_to_surfaces(EditorState& editor, std::size_t first);
void adjust_brush_radius(EditorState& editor, float delta_pixels);

// Panels.
void set_panel_split(EditorState& editor, bool split);
void swap_panels(EditorState& editor);
void close_panel(EditorState& editor, std::size_t panel);
void set_panel_split_direction(EditorState& editor, model::PanelSplitDirection direction);
void set_panel_content(EditorState& editor, std::size_t panel, model::ViewportSceneContent content);
// `kind` is the projection the sender saw (0 perspective, 1 orthographic); a stale one only
// clears the axis-view override.
void set_panel_projection(EditorState& editor, std::size_t panel, std::uint8_t kind);

// Asset folders.
void rename_asset_directory(EditorState& editor, std::size_t directory, std::string name);
// Scans the folder again: it moves to the end of the list and becomes the selected one.
void reload_asset_directory(EditorState& editor, std::size_t directory);
void remove_asset_directory(EditorState& editor, std::size_t directory);

}  // namespace editor
}  // namespace orvel
