#pragma once

// The actions the dispatcher applies itself: no history entry, no notification; an index
// out of range makes the action do nothing.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/state/editor_frame_update.h"
#include "core/state/editor_state.h"

namespace orvel::editor {

void cancel_interaction(EditorState& editor);
void toggle_inspector(EditorState& editor, std::uint8_t inspector);
// Stores r as the radius of the current radius mode; a NaN or infinite r is not stored.
void set_brush_radius(EditorState& editor, float radius);
void reset_brush_flow(EditorState& editor);
void set_layer_alpha_lock(EditorState& editor, std::size_t texture_set, std::size_t layer, bool locked);
void set_domain_edit_enabled(EditorState& editor, std::size_t domain, bool enabled);
void toggle_domain_edit_enabled(EditorState& editor, std::size_t domain);
void solo_domain_editing(EditorState& editor, std::size_t domain);
void set_display_color_override(EditorState& editor, std::optional<std::size_t> domain,
                                const EditorFrameServices& services);
void reset_panel_view_offsets(EditorState& editor);
void reset_panel_view_rotations(EditorState& editor);
void reset_panel_view_zooms(EditorState& editor);
void select_export_texture(EditorState& editor, std::size_t texture);

}  // namespace orvel::editor
