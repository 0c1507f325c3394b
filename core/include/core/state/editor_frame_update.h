#pragma once

#include <functional>

#include "base/duration.h"
#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/model/panel.h"
#include "core/state/frame_context.h"
#include "core/state/panel_view_state.h"

namespace orvel {

struct EditorState;

// What the editor asks of its neighbours: the camera controller, the viewport and the
// painting engine. An empty function stands for a neighbour that is not there and reports
// no change.
struct EditorFrameServices {
  // Advances one panel's camera travel and inertia by the frame time, ending drags whose
  // pointer the frame's track parser (may be null) no longer holds; true when it moved.
  std::function<bool(model::Panel&, PanelViewState&, Duration frame_time, const InputState* tracks)>
      tick_camera_navigation;
  // Draws the display blit of the panels with the frame's GPU context; true when it drew.
  std::function<bool(EditorState&, const FrameContext&)> render_display_blit;
  // Drops every panel's and texture set's tool preview, schedules a whole-panel resample
  // with a tool blit and marks every display tile dirty.
  std::function<void(EditorState&)> reset_tool_previews;
  // Brings the derived state up to date: surface visibility and geometry caches, brush
  // previews. Run after every editor action and history message.
  std::function<void(EditorState&)> update_brush_preview;
};

// When a save is running: waits for its worker, then runs handle_document_command, which
// picks the save up and goes on with what follows it. Nothing running: false, nothing run.
Result<bool, DocumentFileError> finish_running_save(EditorState& editor);

// The editor's once-per-frame update, on the main thread: runs the pending document command
// and picks up a save whose worker is done (printing an error; a replaced document gets
// fresh runtime lists), polls the file-dialog
// slots, ticks every panel's camera, draws the display blit, fades the surfaces' selection
// highlights by the frame time and moves expired notifications into the editor's log
// without waiting for the centre's lock. True when the frame must be redrawn, a save
// picked up included.
bool pump_document_controller(EditorState& editor, Duration frame_time, const FrameContext& frame,
                              const EditorFrameServices& services);

}  // namespace orvel
