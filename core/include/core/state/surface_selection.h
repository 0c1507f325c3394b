#pragma once
// Selecting a surface (undoable, with a short highlight), the flat plane UV panels paint on,
// kept in step with the active surface's texture set, and the reset of every screen-space
// tool preview. Main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/model/surface_runtime.h"
#include "core/model/texture_set.h"

namespace orvel {

struct EditorState;

// The active layer size and UV aspect the canvas plane was built for.
struct CanvasPlaneKey {
  std::int32_t width = 0;
  std::int32_t height = 0;
  float aspect = 0.0f;
  friend bool operator==(const CanvasPlaneKey&, const CanvasPlaneKey&) = default;
};

// Makes `plane` the grid the active layer of texture set `texture_set_idx` is painted on in
// UV panels: about one vertex per 512 texels a side (at least 2), 1 wide and aspect high. An
// unchanged key keeps the plane and only sets its texture set; no usable active layer leaves
// an empty plane.
void sync_canvas_plane(model::LiveMeshSurface& plane, CanvasPlaneKey& key,
                       std::optional<model::Index> texture_set_idx, std::span<const model::TextureSet> texture_sets);

// Makes surface `index` the active one with an undo entry labelled by "history.surface.select"
// (when the scene could be recorded; the selection happens either way), flashes its highlight,
// syncs the canvas plane, resets the tool previews and asks every open refresh state for a
// tool blit and a display blit. Nothing for an index past the surface list.
void select_surface(EditorState& editor, std::size_t index);

// No view shows its tool preview; every open refresh state resamples the whole panel with a
// new tool blit; every texture set drops its display preview and marks all display tiles dirty.
void reset_tool_previews(EditorState& editor);

}  // namespace orvel
