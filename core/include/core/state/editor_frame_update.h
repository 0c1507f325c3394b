#pragma once

#include <functional>

#include "base/duration.h"
#include "core/model/panel.h"
#include "core/state/panel_view_state.h"

namespace orvel {

struct EditorState;

// What the frame update asks of the camera controller and the viewport. An empty function
// stands for a neighbour that is not there and reports no change.
struct EditorFrameServices {
  // Advances one panel's camera travel and inertia by the frame time; true when it moved.
  std::function<bool(model::Panel&, PanelViewState&, Duration frame_time)> tick_camera_navigation;
  // Draws the display blit with the display arguments it holds; true when it drew.
  std::function<bool(EditorState&)> render_display_blit;
};

// The editor's once-per-frame update, on the main thread: runs the pending document command
// (printing an error), polls the file-dialog slots, ticks every panel's camera, draws the
// display blit, fades the surfaces' selection highlights by the frame time and moves expired
// notifications into the editor's log without waiting for the centre's lock. True when the
// frame must be redrawn.
bool pump_document_controller(EditorState& editor, Duration frame_time,
                              const EditorFrameServices& services);

}  // namespace orvel
