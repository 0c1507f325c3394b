#pragma once
// Framing a panel's camera on what the panel shows: the content's bounding box, and a camera
// travel towards a pose (looking along -z, +y up) from which the whole box is visible.
// Framing only starts the travel; the controller's ticks move the camera. Main thread.

#include <cstddef>
#include <optional>

#include "camera/viewport_camera.h"

namespace orvel {

struct EditorState;
struct PanelViewState;
namespace model {
struct ImageReference;
}

// The rectangle an image covers on the reference board, at z = 0.
Bounds3 reference_image_rectangle(const model::ImageReference& image);

// The box of what panel `panel` shows: for a 3D scene the union of every built surface's
// bounds (hidden surfaces included); for the UV view the unit box around the origin; for the
// reference board the union of the visible images' rectangles at z = 0. None when there is
// nothing, or when no such panel exists.
std::optional<Bounds3> panel_content_bounds(const EditorState& editor, std::size_t panel);

// The per-panel step of frame_panel_camera: for panel k (k == target with a box) starts the
// travel, setting an orthographic camera's size at once; then fits the clip planes and
// publishes the camera into the view. True when a travel started or the planes changed. A
// box with a non-finite corner starts nothing; a single point keeps the pose finite.
bool frame_camera_on_bounds(EditorState& editor, std::size_t k, const std::optional<Bounds3>& box,
                            std::size_t target);

// Frames panel `panel` on its content and refreshes every panel's clip planes; nothing while
// an interaction modal runs.
void frame_panel_camera(EditorState& editor, std::size_t panel);

// A panel camera that differs from a new panel's is a view the document was saved or built
// with: its content counts as framed, so the first framing keeps it. Cameras still as made
// are framed when first shown.
void keep_saved_panel_views(EditorState& editor);

// The display blit's first framing: each panel, in order, whose current content its view has
// not been framed on yet remembers it and is framed (frame_panel_camera).
void frame_new_panel_contents(EditorState& editor);

}  // namespace orvel
