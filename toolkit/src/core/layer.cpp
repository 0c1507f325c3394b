/*
 * Creates, copies and invalidates layers, each holding a widget as template and the node tree
 * built from it; a new layer starts with its flags raised so that it passes through every stage
 * once.
 */
#include "toolkit/layer.h"

#include "product/unique_id.h"

namespace orvel {

Layer::Layer() : id(UniqueId::next().value) {
  flags.needs_rebuild = true;
  flags.needs_layout = true;
  flags.needs_placement = true;
  flags.needs_paint = true;
  flags.needs_render = true;
}

Layer::Layer(std::string layer_name, std::unique_ptr<Widget> widget) : Layer() {
  name = std::move(layer_name);
  root_widget = std::move(widget);
}

Layer::Layer(Layer&&) noexcept = default;
Layer& Layer::operator=(Layer&&) noexcept = default;
Layer::~Layer() = default;

// The copy gets its own id, no root and raised flags, and its root widget is a clone, so the two
// layers share no tree.
Layer Layer::clone_declared() const {
  Layer copy;
  copy.name = name;
  if (root_widget) copy.root_widget = root_widget->clone_box();
  copy.placement = placement;
  copy.placement_gap = placement_gap;
  copy.anchor = anchor;
  copy.animation_timing = animation_timing;
  copy.animate_rebuilds = animate_rebuilds;
  copy.backdrop = backdrop;
  copy.input_policy = input_policy;
  return copy;
}

Layer popup_layer(std::string name, std::unique_ptr<Widget> root_widget) {
  Layer layer(std::move(name), std::move(root_widget));
  layer.placement = 2;
  layer.animation_timing = {0.05f, 0.05f, 0.15f};
  layer.animate_rebuilds = 1;
  layer.input_policy = InputPolicy::kPopup;
  return layer;
}

// The node gets a clone, so root_widget stays as the template for later builds. Children are not
// built here.
void Layer::build_root(AppDelegate* app) {
  auto node = std::make_unique<Node>(root_widget ? root_widget->clone_box() : nullptr);
  node->options = root_widget ? root_widget->options(app).value_or(WidgetOptions::fallback())
                              : WidgetOptions::fallback();
  node->address = NodeAddress{id, {}};
  root = std::move(node);
  lifecycle = 1;
}

void Layer::mark_for_node_message() {
  flags.needs_rebuild = true;
  flags.needs_layout = true;
  flags.needs_placement = true;
  flags.needs_paint = true;
  flags.needs_render = true;
}

// Resetting expansion makes expand_node ask the root widget for its children again;
// mark_for_node_message alone leaves the built children in place.
void Layer::invalidate() {
  mark_for_node_message();
  if (root) root->expansion = 0;
}

}  // namespace orvel
