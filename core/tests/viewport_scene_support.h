#pragma once

// The smallest document the viewport preparation draws: one surface on one texture set of a
// single GpuForward layer, one panel, runtime state built.

#include <utility>
#include <vector>

#include "core/model/surface.h"
#include "core/model/texture_set.h"
#include "core/state/editor_state.h"

namespace orvel::testing {

inline EditorState one_layer_viewport_scene(std::vector<model::Domain> domains, model::CanvasLayer layer) {
  EditorState editor("orv", nullptr);
  editor.model.domains.custom = std::move(domains);
  model::TextureSet set;
  set.layers.push_back(std::move(layer));
  set.active_layer_idx = 0;
  set.display_mode = model::TextureSetDisplayMode::GpuForward;
  editor.model.texture_sets = {std::move(set)};
  model::MeshSurface surface;
  surface.texture_set_idx = 0;
  editor.model.surfaces.surfaces = {std::move(surface)};
  editor.model.layout.panels = {model::Panel{}};
  reset_document_runtime(editor);
  return editor;
}

}  // namespace orvel::testing
