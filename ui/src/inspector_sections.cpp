// Stand-ins for the sections of the tool, layer, scene and viewport inspectors: each gives
// a node of the shape the host relies on until the full section replaces it.
#include <memory>
#include <string>

#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/widgets.h"
#include "ui/app_builders.h"
#include "ui/inspector_host.h"

namespace orvel {

std::optional<Node> build_tool_inspector(const EditorState&) { return std::nullopt; }

Node build_layer_row(const std::vector<model::CanvasLayer>& layers, std::size_t layer_index, const EditorState&,
                     std::size_t texture_set) {
  return label_row_node(layers[layer_index].name).with_id("layer_row_" + std::to_string(texture_set) + "_" + std::to_string(layer_index));
}

std::optional<Node> build_layer_domain_storage_row(const EditorState& state, std::size_t texture_set, std::size_t layer,
                                                   std::size_t position) {
  const model::TextureSet& set = state.model.texture_sets.at(texture_set);
  if (layer >= set.layers.size() || position >= set.layers[layer].domain_storages.size()) return std::nullopt;
  const model::Domain* domain = state.model.domains.domain(position);
  return label_row_node(domain ? domain->name.view() : std::string_view("?"));
}

Node build_scene_inspector(const EditorState&) { return Node(std::make_unique<Empty>()); }

}  // namespace orvel
