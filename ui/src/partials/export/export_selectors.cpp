/*
 * Popup lists for choosing a source domain, a channel, a layer or a texture set. Each build reads
 * the current EditorState, makes one entry per candidate with its click output already prepared,
 * and wraps the entries in a scrolling panel. ChannelList and LayerList hold the target indices
 * and send their messages themselves, while DomainList and TextureSetList get their outputs from
 * callbacks. When the state or the thing to list is missing, the build returns nullopt instead of
 * an empty panel.
 */
#include <array>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "core/state/editor_state.h"
#include "export_common.h"
#include "export_marks.h"
#include "toolkit/button.h"
#include "toolkit/scroll_container.h"
#include "ui/export_screens.h"
#include "ui/state_access.h"

namespace orvel {

using namespace export_ui;

namespace {

// Uses push_back because a braced initializer list would copy the node instead of moving it.
std::optional<std::vector<Node>> one(Node node) {
  std::vector<Node> out;
  out.push_back(std::move(node));
  return out;
}

// A name above a secondary line.
Node two_lines(std::string_view name, std::string_view detail) {
  Node lines = flex_box(1, kUnit / 2);
  lines.push_child(plain_label(name));
  lines.push_child(secondary_label(detail));
  return lines;
}

std::string_view format_key(model::CanvasFormat format) {
  switch (format) {
    case model::CanvasFormat::ByteColor:
      return "export.selector.format.byte_color";
    case model::CanvasFormat::FloatColor:
      return "export.selector.format.float_color";
    case model::CanvasFormat::ByteChannel:
      return "export.selector.format.byte_channel";
    // Leaves the switch for the final return, which also covers a value outside the enumerators.
    // With no default case, compilers can still warn about an unhandled format.
    case model::CanvasFormat::FloatChannel:
      break;
  }
  return "export.selector.format.float_channel";
}

}  // namespace

// Prints magnitudes, so a resolution of -512 by 1024 reads "512x1024" and the sign never reaches
// the user.
std::string layer_size_text(std::array<std::int32_t, 2> resolution) {
  // Widened first: the magnitude of the smallest 32-bit value does not fit in 32 bits.
  const auto magnitude = [](std::int32_t v) { return std::llabs(static_cast<long long>(v)); };
  return std::to_string(magnitude(resolution[0])) + "x" + std::to_string(magnitude(resolution[1]));
}

Node selector_panel(std::vector<Node> entries) {
  Node column = flex_box(1, kUnit);
  for (Node& entry : entries) column.push_child(std::move(entry));
  Node scroll = grown(Node(std::make_unique<ScrollContainer>()), 1, 1);
  scroll.push_child(std::move(column));
  Node panel = background_wrapper(BoxStyleRef::panel_box());
  // Equal minimum and preferred sizes keep the panel's requested size independent of the entry
  // count; longer lists scroll inside it.
  panel.min_override = panel.preferred_override = Size2{300 * 256, 400 * 256};
  panel.push_child(std::move(scroll));
  return panel;
}

// The close is appended after any layer operations the output already holds. An entry given an
// empty output still closes the popup.
Node selector_entry(Node content, FrameOutput output) {
  auto button = std::make_unique<Button>();
  button->click_output = and_close(std::move(output));
  button->padding = SizeRef{0, kUnit};
  button->style = BoxStyleRef::surface(0);
  Node node = grown(Node(std::move(button)), 1, 0);
  node.push_child(std::move(content));
  return node;
}

std::optional<std::vector<Node>> ChannelList::build_children(AppDelegate* app, const NodeAddress&) {
  const EditorState* state = editor_state(app);
  if (!state) return std::nullopt;
  // The mapped domain is known only by index and may no longer exist, in which case there are no
  // channels to list.
  const model::Domain* domain = state->model.domains.domain(source_domain);
  if (!domain) return std::nullopt;
  const bool colour = domain->format == model::CanvasFormat::ByteColor || domain->format == model::CanvasFormat::FloatColor;
  static constexpr std::array<std::string_view, 4> kColourKeys{
      "export.selector.channel.red", "export.selector.channel.green", "export.selector.channel.blue",
      "export.selector.channel.alpha"};
  // Colour formats offer four channels, the others just one, with index 0 and a generic name.
  const std::size_t count = colour ? 4 : 1;
  std::vector<Node> entries;
  for (std::size_t i = 0; i < count; ++i) {
    Node row = flex_box(0, kUnit);
    row.push_child(channel_mark(i));
    row.push_child(plain_label(text(colour ? kColourKeys[i] : "export.selector.channel.channel")));
    // The row index is stored as the source channel: the third row of domain 5 sends
    // ExportChannel{5, 2}.
    entries.push_back(selector_entry(
        std::move(row), send(AppMessage::SetExportChannel{export_texture, channel, model::ExportChannel{source_domain, i}})));
  }
  return one(selector_panel(std::move(entries)));
}

std::optional<std::vector<Node>> DomainList::build_children(AppDelegate* app, const NodeAddress&) {
  const EditorState* state = editor_state(app);
  if (!state) return std::nullopt;
  std::vector<Node> entries;
  // Each level can be empty: the outer holder, the pointer in it and the function behind that. All
  // three are tested because calling an empty std::function throws.
  const bool clear = on_clear && *on_clear && **on_clear;
  if (clear) {
    // The callback runs here, while the list is built, and its output is kept for the click. It
    // must therefore only describe the change, since it runs on each build whether or not the
    // entry is pressed.
    entries.push_back(selector_entry(plain_label(text("export.selector.clear")), (**on_clear)()));
    entries.push_back(Node::separator());
  }
  const model::DomainContainer& domains = state->model.domains;
  for (std::size_t d = 0; d < domains.domain_count(); ++d) {
    const model::Domain& domain = *domains.domain(d);
    // Also called at build time, once per domain. Without a callback the entry is still listed,
    // but pressing it only closes the popup.
    FrameOutput output = on_select && *on_select ? (*on_select)(d) : FrameOutput{};
    entries.push_back(selector_entry(two_lines(domain.name.view(), text(format_key(domain.format))), std::move(output)));
  }
  // The clear entry and its separator make up two nodes, so a size of 2 with clear, or 0 without,
  // means there are no domains. The clear entry is not shown by itself.
  if (entries.size() == (clear ? 2u : 0u)) return std::nullopt;
  return one(selector_panel(std::move(entries)));
}

std::optional<std::vector<Node>> LayerList::build_children(AppDelegate* app, const NodeAddress&) {
  const EditorState* state = editor_state(app);
  // The state is tested before it is dereferenced, and the index before it is used below, as the
  // stored texture set may be out of range.
  if (!state || texture_set >= state->model.texture_sets.size()) return std::nullopt;
  const model::TextureSet& set = state->model.texture_sets[texture_set];
  if (set.layers.empty()) return std::nullopt;
  std::vector<Node> entries;
  for (std::size_t j = 0; j < set.layers.size(); ++j) {
    const model::CanvasLayer& layer = set.layers[j];
    // The position j is what gets stored as the layer choice, so it refers to the layer order at
    // the time of this build.
    entries.push_back(selector_entry(two_lines(layer.name, layer_size_text(layer.resolution)),
                                     send(AppMessage::SetExportLayerIndex{export_texture, j})));
  }
  return one(selector_panel(std::move(entries)));
}

std::optional<std::vector<Node>> TextureSetList::build_children(AppDelegate* app, const NodeAddress&) {
  const EditorState* state = editor_state(app);
  if (!state || state->model.texture_sets.empty()) return std::nullopt;
  std::vector<Node> entries;
  for (std::size_t s = 0; s < state->model.texture_sets.size(); ++s) {
    const model::TextureSet& set = state->model.texture_sets[s];
    // A set of 1024 by 1024 with three layers reads "1024x1024 - 3 layers".
    const std::string detail = std::to_string(set.reference_resolution[0]) + "x" +
                               std::to_string(set.reference_resolution[1]) + " - " +
                               std::to_string(set.layers.size()) + " layers";
    FrameOutput output = on_select && *on_select ? (*on_select)(s) : FrameOutput{};
    entries.push_back(selector_entry(two_lines(set.name, detail), std::move(output)));
  }
  return one(selector_panel(std::move(entries)));
}

// Both callbacks are bound to the same texture and channel, so picking and clearing act on the
// same mapping.
FrameOutput open_domain_selector(std::size_t texture, std::size_t channel) {
  return open_popup("domain_selector", std::make_unique<DomainList>(export_select_domain_callback(texture, channel),
                                                                    export_clear_channel_callback(texture, channel)));
}

}  // namespace orvel
