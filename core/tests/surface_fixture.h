#pragma once

// Surfaces with built geometry for the viewport tests, added straight to an editor.

#include <optional>

#include "core/model/expand_geometry.h"
#include "core/state/editor_state.h"

namespace orvel::testing {

// An axis-aligned quad in the plane z over [lo, hi] in x and y, UV (0, 0) at lo and (1, 1) at
// hi, facing +z (or -z), with built hierarchy; appended as the editor's next surface.
inline std::size_t add_quad(EditorState& editor, float z, Vec2 lo, Vec2 hi, bool faces_plus_z = true,
                            std::optional<model::Index> texture_set = std::nullopt) {
  model::TriangleMesh m;
  m.positions = model::SharedArray<model::Vec3f>({{lo.x, lo.y, z}, {hi.x, lo.y, z}, {hi.x, hi.y, z}, {lo.x, hi.y, z}});
  m.indices = faces_plus_z ? model::SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3})
                           : model::SharedArray<std::uint32_t>({0, 2, 1, 0, 3, 2});
  m.uvs = faces_plus_z ? model::SharedArray<model::Vec2f>({{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}})
                       : model::SharedArray<model::Vec2f>({{0, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}});
  model::LiveMeshSurface surface = model::LiveMeshSurface::create(std::move(m));
  surface.record.texture_set_idx = texture_set;
  model::compute_expand_geometry(surface, editor.model.texture_sets, false);
  editor.model.surfaces.surfaces.push_back(std::move(surface.record));
  editor.surface_runtimes.push_back(std::move(surface.runtime));
  return editor.surface_runtimes.size() - 1;
}

// One panel of the given content with its view sized width x height logical pixels.
inline void single_panel(EditorState& editor, model::ViewportSceneContent content, int width, int height) {
  editor.model.layout.panels.assign(1, model::Panel{});
  editor.model.layout.panels[0].content = content;
  editor.panel_view_states.clear();
  editor.panel_view_states.resize(1);
  editor.panel_view_states[0].resize(width << 8, height << 8, 1.0f);
  editor.panel_view_states[0].blit_camera = panel_blit_camera(editor.model.layout.panels[0]);
}

}  // namespace orvel::testing
