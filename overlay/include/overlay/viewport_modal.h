#pragma once
// Each frame, a panel's overlay shapes: the indicator of the running modal drag (radius
// circles, flow slider, colour-pick swatches) or, when none applies, the overlays of the
// active tool and the stencil image. Main thread.

#include <cstddef>

#include "core/settings/user_settings.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/viewport/draw_list_callbacks.h"
#include "draw/shape_draw_list.h"

namespace orvel {

// Empties the shapes and images of a panel's overlay; every list is marked changed.
void clear_panel_overlay(PanelOverlay& overlay);

// Points the overlay's shape list at the view's camera, render size and display scale, so
// that this frame's shapes are projected as the panel shows them.
void aim_panel_overlay(PanelOverlay& overlay, const PanelViewState& view);

// Pixels of `world_radius` at the world point under the modal's start in `view`, whose tool
// blit drew `surface` (the world origin when the blit has no surface there); 0 for an empty
// panel or a point on or behind a perspective eye.
float modal_pixel_radius(const PanelViewState& view, const model::MeshSurface* surface, const ModalRuntime& modal,
                         float world_radius);

// The start radius in grey and `current_radius` in the accent colour, both around the start.
void draw_radius_indicator(PanelViewState& view, const model::MeshSurface* surface, const ModalRuntime& modal,
                           float current_radius);

// The flow slider around the start: track, ticks, the value bar and the end caps.
void draw_flow_slider(ShapeDrawList& list, const ModalRuntime& modal, settings::ModalTweakDirection direction);

void update_viewport_modal(EditorState& editor, std::size_t panel);

// The draw-list event's update: every free overlay takes its view's camera, size and
// `display_scale`, then every panel's overlay is rebuilt.
void update_panel_overlays(EditorState& editor, float display_scale);

}  // namespace orvel
