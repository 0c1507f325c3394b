/*
 * Builds the inspector page chosen by a page number: tool, layer, scene, viewport or document.
 * Pages are node trees made afresh from the const editor state, and edits leave them as app
 * messages instead of changing the model directly. Message callbacks therefore capture indexes by
 * value, never pointers into the model. Where the state lacks something a page needs, such as a
 * texture set or an active layer, a row of text takes its place.
 */
#include "ui/inspector_host.h"

#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "application/blend_mode_options.h"
#include "core/state/app_message.h"
#include "core/state/tool_preset.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/enum_selector.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/scroll_container.h"
#include "toolkit/sort_container.h"
#include "toolkit/toggle.h"
#include "toolkit/widgets.h"
#include "ui/app_builders.h"
#include "ui/document_panel.h"
#include "ui/layer_list.h"
#include "ui/tool_gallery.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

constexpr std::uint16_t kUnit = 0x100;

// Leaves the node without an id when none is passed. The result grows in width but not in height;
// callers that need the free height set fill to {1, 1} afterwards.
Node column(std::string_view id = {}) {
  Node node = grown(flex_box(1, kUnit), 1, 0);
  if (!id.empty()) node.with_id(id);
  return node;
}

Node message_row(std::string_view key) { return label_row_node(ui_text(key)); }

// Gallery entries are outlined in `theme` when given, else in the frame's theme.
Node tool_page(const EditorState& state, const Theme* theme) {
  // Stacks the colour section, the tool gallery and the current tool's settings, with separators
  // between them.
  Node page = column("tool_inspector");
  page.fill = {1, 1};  // the tool's page below the gallery takes the free height and scrolls inside it
  page.push_child(build_color_inspector_section(state));
  page.push_child(Node::separator());
  Node grid = Node::container(2, 5);
  // The cast relies on container kind 2 holding a Grid widget.
  static_cast<Grid&>(*grid.widget).spacing = SizeRef{0, kUnit / 2};
  for (std::uint8_t kind : kToolGalleryOrder) {
    const auto tool = static_cast<ToolKind>(kind);
    grid.push_child(theme ? build_tool_gallery_entry(state, tool, *theme) : build_tool_gallery_entry(state, tool));
  }
  // The gallery gets a fixed height of 120 * 256 and scrolls inside it, so more tools do not push
  // the settings below out of place.
  auto scroll = std::make_unique<ScrollContainer>();
  scroll->vertical = 1;
  scroll->fade_length = 20 * 256;
  Node gallery(std::move(scroll));
  gallery.fill = {1, 0};
  gallery.min_override = Size2{0, 120 * 256};
  gallery.preferred_override = Size2{0, 120 * 256};
  gallery.push_child(std::move(grid));
  page.push_child(std::move(gallery).with_id("tool_resource_gallery_scroll_container"));
  page.push_child(Node::separator());
  // The settings are optional: a tool without any leaves the page ending at the separator.
  if (std::optional<Node> settings = theme ? build_tool_inspector(state, *theme) : build_tool_inspector(state))
    page.push_child(std::move(*settings));
  return page;
}

Node viewport_page(const EditorState& state) {
  Node page = column("viewport_inspector_flexbox");
  page.fill = {1, 1};  // the panel sections share the height and scroll inside it
  // A split layout shows a section for panel 0 and one for panel 1. Otherwise panel 0 is followed
  // by an empty slot whose button sends SetPanelSplit{true}, and a page built after that takes
  // effect goes through the split branch.
  if (state.model.layout.distribution == model::PanelDistribution::Split) {
    for (std::size_t panel = 0; panel < 2; ++panel)
      if (std::optional<Node> section = build_viewport_panel_section(state, panel, true)) page.push_child(std::move(*section));
  } else {
    if (std::optional<Node> section = build_viewport_panel_section(state, 0, false)) page.push_child(std::move(*section));
    auto slot = std::make_unique<PaddedBox>();
    slot->style = BoxStyleRef::overlay();
    slot->padding = SizeRef{0, kUnit};
    slot->block_pointer = false;
    Node empty_slot(std::move(slot));
    empty_slot.fill = {1, 0};
    empty_slot.min_override = Size2{0, 150 * 256};
    empty_slot.preferred_override = Size2{0, 150 * 256};
    empty_slot.push_child(icon_text_button(ui_text("inspector.viewport.add_panel"), "app::document_new",
                                           send(AppMessage::SetPanelSplit{true})));
    page.push_child(std::move(empty_slot).with_id("empty_panel_slot_section"));
  }
  return std::move(page).with_id("viewport_inspector");
}

// Changes the highlight after the button is built, so the cast needs text_button_plain() to return
// a node whose widget is a Button.
Node plain_text_button(std::string_view key, FrameOutput output) {
  Node node = text_button_plain(ui_text(key), std::move(output));
  auto& button = static_cast<Button&>(*node.widget);
  button.highlight = ButtonHighlight::BoxPerState;
  return node;
}

Node layer_list_section(const EditorState& state, std::size_t set_index) {
  Node section = column("layer_list_inspector");
  Node header = Node::container(0);
  header.fill = {1, 0};
  // The two buttons differ in the last AddLayer value: 0 asks for a canvas layer, 1 for a fill
  // layer.
  header.push_child(plain_text_button("inspector.layer.new_canvas", send(AppMessage::AddLayer{set_index, 0})));
  header.push_child(plain_text_button("inspector.layer.new_fill", send(AppMessage::AddLayer{set_index, 1})));
  section.push_child(std::move(header));

  auto list = std::make_unique<SortContainer>();
  // The iterator carries the position between calls, and an empty result ends the list. The rows
  // are handed to the SortContainer itself, not added as children of its node.
  LayerRowIter rows(state, set_index);
  while (std::optional<Node> row = next_layer_row(rows)) list->rows.push_back(std::move(*row));
  // The callback is kept by the list and runs after this function has returned, hence the copy of
  // set_index. The two positions go into the message just as the container reports them.
  list->on_reorder = std::make_shared<const std::function<std::unique_ptr<Message>(std::uint64_t, std::uint64_t)>>(
      [set_index](std::uint64_t from, std::uint64_t to) -> std::unique_ptr<Message> {
        return std::make_unique<AppMessage>(AppMessage::RepositionLayer{set_index, from, to});
      });
  Node list_node(std::move(list));
  list_node.fill = {1, 1};  // the list takes the page's free height
  section.push_child(std::move(list_node).with_id("layers_list"));
  section.fill = {1, 1};
  return section;
}

// Needs a layer_index that is valid in set_index, which active_layer_section() checks. The current
// values are copied from the layer into the controls, while the callbacks keep just the two
// indexes, so no control holds on to the layer reference.
Node property_column(std::size_t set_index, std::size_t layer_index, const model::CanvasLayer& layer) {
  Node properties = column();

  auto slider = std::make_unique<PropertySlider>();
  slider->property.value = layer.blend_factor;
  slider->property.default_value = layer.blend_factor;
  slider->property.min = PropertyBound<float>::fixed(0.0f);
  slider->property.max = PropertyBound<float>::fixed(1.0f);
  // Begin and change go to the shared tracked-edit callbacks. Only the commit builds
  // SetLayerOpacity, from the property's value at that moment.
  slider->binding.on_begin = PropertyCallback<float>(tracked_value_edit_begin);
  slider->binding.on_change = PropertyCallback<float>(tracked_value_edit_change);
  slider->binding.on_commit = PropertyCallback<float>(PropertyCallback<float>::Closure(
      [set_index, layer_index](const Property<float>& p) -> std::unique_ptr<Message> {
        return std::make_unique<AppMessage>(AppMessage::SetLayerOpacity{set_index, layer_index, p.value});
      }));
  Node slider_node(std::move(slider));
  slider_node.fill = {1, 0};
  properties.push_child(labeled_row(ui_text("inspector.layer.opacity"), std::move(slider_node)));

  // The selector works on the byte value of the blend mode, so the mode is cast to a byte for the
  // current choice and back to the enum when a choice is sent.
  Node selector = enum_selector(blend_mode_choice_options(),
                                ChoiceBinding<std::uint8_t>::callback(
                                    [set_index, layer_index](const std::uint8_t& mode) {
                                      return send(AppMessage::SetLayerBlendMode{set_index, layer_index,
                                                                                static_cast<model::BlendMode>(mode)});
                                    },
                                    static_cast<std::uint8_t>(layer.blend_mode)));
  properties.push_child(labeled_row(ui_text("inspector.layer.blend_mode"), grown(std::move(selector), 1, 0)));
  properties.push_child(Node::separator());

  auto toggle = std::make_unique<Toggle>();
  toggle->property.value = layer.alpha_lock;
  toggle->binding.on_commit = PropertyCallback<bool>(PropertyCallback<bool>::Closure(
      [set_index, layer_index](const Property<bool>& p) -> std::unique_ptr<Message> {
        return std::make_unique<AppMessage>(AppMessage::SetLayerAlphaLock{set_index, layer_index, p.value});
      }));
  properties.push_child(labeled_row(ui_text("inspector.layer.alpha_lock"), Node(std::move(toggle))));
  return properties;
}

// Checks each index before using it. An active layer index equal to the layer count is already out
// of range: with 3 layers, 2 is the last one accepted and 3 gives the message row.
Node active_layer_section(const EditorState& state, std::size_t set_index) {
  if (set_index >= state.model.texture_sets.size()) return message_row("inspector.layer.no_texture_set");
  const model::TextureSet& set = state.model.texture_sets[set_index];
  if (!set.active_layer_idx || *set.active_layer_idx >= set.layers.size()) return message_row("inspector.layer.no_active_layer");
  const std::size_t layer_index = *set.active_layer_idx;
  Node section = column();
  section.push_child(property_column(set_index, layer_index, set.layers[layer_index]));
  section.push_child(Node::separator());
  Node domains = column("domains_list");
  const LayerDomainRowContext rows{&state, set_index, layer_index};
  // The loop has no step of its own: next_layer_domain_row() takes next by reference and must
  // advance it, even when it returns no row, or the loop would not end.
  for (std::size_t next = 0; next < state.model.domains.domain_count();)
    if (std::optional<Node> row = next_layer_domain_row(rows, next)) domains.push_child(std::move(*row));
  // Checked after the loop because every domain may have been passed over without giving a row.
  section.push_child(domains.children.empty() ? message_row("inspector.layer.no_domains") : std::move(domains));
  return section;
}

// Follows the active surface to its texture set. The order of the tests matters, since each one
// guards the dereference in the next. A missing link and a texture set index beyond the list give
// different messages.
Node layer_page(const EditorState& state) {
  const model::SurfaceContainer& surfaces = state.model.surfaces;
  if (!surfaces.active_surface_idx || *surfaces.active_surface_idx >= surfaces.surfaces.size() ||
      !surfaces.surfaces[*surfaces.active_surface_idx].texture_set_idx)
    return message_row("inspector.layer.no_texture_set_message");
  const std::size_t set_index = *surfaces.surfaces[*surfaces.active_surface_idx].texture_set_idx;
  if (set_index >= state.model.texture_sets.size()) return message_row("inspector.layer.invalid_texture_set");
  Node page = column("layer_inspector");
  page.fill = {1, 1};
  page.push_child(active_layer_section(state, set_index));
  page.push_child(Node::separator());
  page.push_child(layer_list_section(state, set_index));
  return page;
}

// Any number above 3 falls through to the document page. The theme matters to the tool page alone;
// the others ignore it.
Node host_page(const EditorState& state, std::uint8_t page, const Theme* theme) {
  switch (page) {
    case 0:
      return tool_page(state, theme);
    case 1:
      return layer_page(state);
    case 2:
      return build_scene_inspector(state).with_id("scene_inspector");
    case 3:
      return viewport_page(state);
    default:
      return build_document_panel(state).with_id("document_inspector");
  }
}

}  // namespace

// A null theme makes the tool page call the overloads that take no theme.
Node build_inspector_host(const EditorState& state, std::uint8_t page) { return host_page(state, page, nullptr); }

Node build_inspector_host(const EditorState& state, std::uint8_t page, const Theme& theme) {
  return host_page(state, page, &theme);
}

}  // namespace orvel
