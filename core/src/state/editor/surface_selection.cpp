/*
 * Makes a surface active and keeps the flat canvas plane matched to that surface's texture set. A
 * selection runs as a scene step: it sets the active index, starts the highlight, syncs the plane,
 * then clears tool previews and requests redraws. The plane's mesh is rebuilt only when its key of
 * size and aspect changes.
 */
#include "core/state/surface_selection.h"

#include <memory>
#include <optional>

#include "application/translation.h"
#include "core/model/plane_grid.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/scene_record.h"

namespace orvel {
namespace {

constexpr std::int32_t kTexelsPerGridStep = 512;

// One vertex per 512 texels, rounded down, with at least two per axis: 2048 gives 4, while 700
// gives 1 and is raised to 2.
std::uint32_t grid_vertices(std::int32_t texels) {
  const std::int32_t n = texels / kTexelsPerGridStep;
  return n > 2 ? static_cast<std::uint32_t>(n) : 2u;
}

}  // namespace

void sync_canvas_plane(model::LiveMeshSurface& plane, CanvasPlaneKey& key,
                       std::optional<model::Index> texture_set_idx, std::span<const model::TextureSet> texture_sets) {
  const model::TextureSet* set =
      texture_set_idx && *texture_set_idx < texture_sets.size() ? &texture_sets[*texture_set_idx] : nullptr;
  const model::CanvasLayer* layer =
      set && set->active_layer_idx && *set->active_layer_idx < set->layers.size() ? &set->layers[*set->active_layer_idx]
                                                                                   : nullptr;
  if (!layer) {
    // Zeroing the key forces a rebuild when a layer returns; an unchanged key would match and
    // leave the plane empty.
    key.width = 0;
    key.height = 0;
    plane = model::LiveMeshSurface::create_empty();
    return;
  }
  // The second extent over the first: 2048 by 1024 gives 0.5.
  const float aspect = set->uv_aspect_ratio == model::TextureSetUvAspectRatio::Square
                           ? 1.0f
                           : static_cast<float>(set->reference_resolution[1]) /
                                 static_cast<float>(set->reference_resolution[0]);
  const CanvasPlaneKey wanted{layer->resolution[0], layer->resolution[1], aspect};
  if (key != wanted) {
    key = wanted;
    if (wanted.width == 0 || wanted.height == 0) {
      plane = model::LiveMeshSurface::create_empty();
      return;
    }
    plane = model::LiveMeshSurface::create(
        model::generate_plane_grid_mesh(grid_vertices(wanted.width), grid_vertices(wanted.height), aspect));
  }
  // Set even when the mesh is kept, since two texture sets with equal size and aspect share a key.
  plane.record.texture_set_idx = texture_set_idx;
}

void select_surface(EditorState& editor, std::size_t index) {
  if (index >= editor.model.surfaces.surfaces.size()) return;
  // Choosing the surface already chosen shows the highlight again and, changing nothing the
  // file holds, files no step.
  scene_step(editor, "history.surface.select", [&] {
    editor.model.surfaces.active_surface_idx = index;
    // The runtime list can be shorter than the surface list; the selection still holds, without a
    // highlight.
    if (index < editor.surface_runtimes.size()) model::start_selection_highlight(editor.surface_runtimes[index]);
    sync_canvas_plane(editor.placeholder, editor.canvas_plane_key,
                      editor.model.surfaces.surfaces[index].texture_set_idx, editor.model.texture_sets);
    reset_tool_previews(editor);
    // The reset above requests only the tool blit, so the display blit has to be requested here.
    for (PanelViewState& view : editor.panel_view_states) {
      if (!view.dirty) continue;
      view.dirty->tool_blit_pending = true;
      view.dirty->display_blit_pending = true;
    }
    return true;
  });
}

void reset_tool_previews(EditorState& editor) {
  clear_tool_previews(editor.panel_view_states, editor.texture_set_runtimes);
  for (PanelViewState& view : editor.panel_view_states) {
    if (view.dirty) view.dirty->tool_blit_pending = true;
  }
  // Display tiles are marked after the previews are cleared, so they get redrawn without them.
  for (model::TextureSetRuntime& runtime : editor.texture_set_runtimes) model::mark_all_display_tiles_dirty(runtime);
}

}  // namespace orvel
