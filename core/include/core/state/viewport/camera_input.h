#pragma once

// Camera input from the viewport panels: pointer, key and scroll events for a panel's camera
// controller (or every panel's) and the axis compass's navigation commands. Each operation
// walks the panels with their views, lets the addressed controllers act, fits every camera's
// clip planes to the shown surfaces and hands each view its panel's camera. Nothing moves
// while an interaction modal runs. Main thread only.

#include <cstddef>
#include <functional>

#include "camera/camera_controller.h"
#include "camera/camera_gizmo_event.h"
#include "toolkit/input_event.h"

namespace orvel {

struct EditorState;
class InputState;

// The toolkit event as the camera controller reads it.
CameraInput camera_input_of(const InputEvent& event);

// The event goes to panel `panel`'s controller; every panel's planes and view camera follow.
void route_panel_camera_input(std::size_t panel, EditorState& editor, const InputEvent& event,
                              const InputState* tracks = nullptr);

// The event goes to every panel's controller, then `display_blit` (when given) redraws the
// pick targets under the moved cameras.
void route_camera_input_all_panels(EditorState& editor, const InputEvent& event, const InputState* tracks = nullptr,
                                   const std::function<void(EditorState&)>& display_blit = {});

// Whether panel `panel`'s camera takes the pointer from the tool: its activation binding or a
// navigation mode is held, or it is in a drag. Never while an interaction modal runs: a stroke
// keeps its samples to its release.
bool panel_camera_owns_pointer(const EditorState& editor, std::size_t panel);

// A compass command for panel `panel`, which must show the 3D scene: begin, move and end a
// compass orbit, or turn the view to look along an axis.
void apply_panel_camera_command(std::size_t panel, EditorState& editor, const CameraGizmoEvent& command,
                                const InputState* tracks = nullptr);

}  // namespace orvel
