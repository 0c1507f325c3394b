#pragma once
// The viewport area of the docked layout: one or two viewport panels in a split container
// whose divider the user drags, each with its controls in the top-right corner (camera
// gizmo, close, frame, projection menu). Rebuilt every frame from the editor state; the
// controls only emit messages.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "camera/camera_gizmo.h"
#include "camera/camera_gizmo_event.h"
#include "core/model/panel.h"
#include "toolkit/frame_output.h"
#include "toolkit/widget.h"

namespace orvel {

struct EditorState;
class AppDelegate;

// Side of the camera gizmo in the corner of a 3D panel.
inline constexpr std::int32_t kCameraGizmoSize = 96;
// Split limits: each panel keeps at least this share of the length along the split.
inline constexpr float kViewportSplitMinRatio = 0.2f;

// The split container holding one panel node ("v0") for a Single layout and two ("v0",
// "v1") for a Split one.
Node build_viewport_area(const EditorState& state);

// The projection menu of panel `slot`: the content the projection button's popover shows.
Node build_projection_selector(const EditorState& state, std::size_t slot);

// The 3D camera of panel `slot` when the application's state is the editor's and that panel
// shows the 3D scene; otherwise the default camera.
model::ViewportCamera3D gizmo_panel_camera(const AppDelegate* app, std::size_t slot);
// The message a gizmo event of panel `slot` becomes.
std::unique_ptr<Message> gizmo_input_message(std::size_t slot, const CameraGizmoEvent& event);
// What picking projection option `expected` (0 Perspective, 1 Orthographic: the projection
// the panel must have for the pick to switch it) emits.
FrameOutput projection_option_selected(std::size_t slot, std::uint8_t expected);

}  // namespace orvel
