#pragma once
// The scene of the stroke tests: the editor with the format domains, one texture set with one
// layer, a surface and the panel that sees it. Fixtures set up the layer, surface and panel
// they need and take their tool contexts from here.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/model/texture_set_runtime.h"
#include "core/state/tool/active_tool.h"
#include "editor_test_support.h"
#include "history_test_support.h"

namespace orvel::testing {

struct PlaneStrokeScene {
  // The two custom format domains editable in these paint colours, without dithering: the
  // runs compared in the tests must round alike.
  void enable_custom_domains(const std::array<model::Color, 2>& colours) {
    add_format_domains(editor.model);
    for (std::size_t k = 0; k < 2; ++k) {
      model::Domain& d = editor.model.domains.custom[k];
      d.edit_enabled = true;
      d.stochastic_dithering = false;
      d.paint_color.borrow_mut()->primary.value.rgba = colours[k];
    }
  }

  // One texture set holding `layer` as its active layer, its display built.
  void add_texture_set(model::CanvasLayer layer, std::string name, model::TextureSetDisplayMode mode = {}) {
    model::TextureSet set;
    set.name = std::move(name);
    set.layers.push_back(std::move(layer));
    set.active_layer_idx = 0;
    set.display_mode = mode;
    editor.model.texture_sets.push_back(std::move(set));
    editor.texture_set_runtimes.resize(1);
    model::rebuild_display(editor.model.texture_sets[0], editor.texture_set_runtimes[0]);
  }

  model::CanvasLayer& layer() { return editor.model.texture_sets[0].layers[0]; }
  model::CanvasStorage& canvas(std::size_t domain) { return *layer().domain_storages[domain].canvas_storage(); }

  // A stroke's context over the surface and panel, painting the custom domains' canvases.
  ToolContext stroke_context(std::shared_ptr<ToolEnvironment> env, std::uint32_t layer_side) {
    ToolContext c;
    for (std::uint64_t d : {1u, 2u}) c.paint_domains.push_back({&canvas(d), d, 0, 0});
    c.environment = std::move(env);
    c.panel = &panel;
    c.surface = &surface.record;
    c.surface_runtime = &surface.runtime;
    c.domains = &editor.model.domains;
    c.active_layer = &layer();
    c.texture_set = &editor.model.texture_sets[0];
    c.texture_set_runtime = &editor.texture_set_runtimes[0];
    c.layer_resolution = {layer_side, layer_side};
    return c;
  }

  EditorState editor = make_editor();
  model::LiveMeshSurface surface;
  PanelViewState panel;
};

}  // namespace orvel::testing
