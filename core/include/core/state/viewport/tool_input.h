#pragma once

// Tool input: every pointer sample a viewport panel hands over goes to the panel's camera
// (dropped here), to a modal drag, or to a tool stroke on a private copy of the active
// preset. Main thread; never waits for a lock (a busy or poisoned preset drops the sample).

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/model/enums.h"
#include "core/state/interaction_modal.h"
#include "core/state/tool/active_tool.h"
#include "toolkit/gpu_context.h"

namespace orvel {

struct EditorState;

// What tool input calls outside itself. An empty entry takes the default: the tool blit
// through `gpu` (failing without it), update_active_tool, apply_modal_drag, and no camera
// claiming the pointer.
struct ToolInputServices {
  GpuContext* gpu = nullptr;
  std::function<bool(PanelViewState&, model::ViewportSceneContent, EditorState&)> tool_blit;
  std::function<ToolUpdateOutcome(ToolState&, const ToolContext&, const ToolSample&)> update_tool;
  std::function<void(std::uint8_t kind, EditorState&, const ModalRuntime&)> modal_drag;
  std::function<bool(const EditorState&, std::size_t panel)> camera_owns_pointer;
};

// One sample over panel `panel`. Samples that find nothing to act on are dropped silently.
void handle_tool_input(std::size_t panel, EditorState& editor, const ToolSample& sample,
                       const ToolInputServices& services = {});

// Starts a modal drag of `kind` in `state` (0 at the pointer, 1 centred) at (x, y): a stroke
// that runs is dropped, the record logged as "Start modal runtime: {}" and the drag applied
// once. False, changing nothing, when `panel` has no panel view.
bool start_modal_runtime(std::size_t panel, EditorState& editor, std::uint8_t kind, std::uint8_t state, float x,
                         float y, const ToolInputServices& services = {});

// Ends the running interaction: its copy is dropped (open records removed, a brush worker
// joined), nothing runs, and the panels' tool previews are cleared; after a partial
// visibility stroke every panel is redrawn.
void end_tool_interaction(EditorState& editor);

}  // namespace orvel
