#pragma once

#include <cstdint>

#include "core/state/editor_state.h"

namespace orvel {

// Brings the derived parts of the editor state up to date: the new-document setup state,
// surface visibility and geometry, the panels' camera controllers, the texture sets' display
// sizes, the canvas plane, the paint brush previews and the performance flags. Cheap when
// nothing changed; called after every editor action and once at start-up.
void refresh_editor_state(EditorState& editor);

// Applies the camera settings and the keymap preset's bindings to one controller.
void configure_camera_controller(CameraController& controller, const settings::CameraControlSettings* settings);

// The fast-navigation setting as the last refresh published it, for the viewport. The
// optimisation target goes to the raster cache through publish_optimization_target.
std::uint8_t published_fast_viewport_navigation();

}  // namespace orvel
