// One card per domain for the active layer: paint and preview toggles, the domain's name,
// what the layer stores for it, and the constant's colour or value.
#include <memory>
#include <string>
#include <utility>

#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/enum_selector.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "ui/color_widgets.h"
#include "ui/inspector_host.h"
#include "ui/layer_list.h"
#include "ui/tool_gallery.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

constexpr std::uint16_t kUnit = 0x100;

std::string_view float_value_type_name() { return "f32"; }

// The variant's index is used as the kind, so the order of its alternatives has to agree with
// DomainStorageKind and with the keys in storage_selector.
std::uint8_t storage_kind(const model::DomainStorage& storage) {
  return static_cast<std::uint8_t>(storage.value.index());  // Disabled 0, Constant 1, Canvas 2
}

// Shared look of the paint and preview toggles. The outline marks the on state, and the icon key
// doubles as the node id, which keeps the two toggles of a card apart.
Node toggle_button(std::string_view icon, FrameOutput output, bool outlined) {
  Node node = icon_button(icon, std::move(output));
  node.min_override = node.preferred_override = Size2{32 * 256, 32 * 256};
  node.with_id(icon);
  if (outlined) node.paint_hooks.push_back(std::make_unique<ThemeOutlineHook>(OutlineStyle::AccentOutline));
  return node;
}

Node storage_selector(std::size_t t, std::size_t l, std::size_t d, std::uint8_t kind) {
  // The position of a key is the kind it picks: 0 disabled, 1 constant, 2 canvas. Reordering the
  // keys would make the selector send the wrong kind.
  static constexpr std::string_view kKeys[] = {"inspector.layer.storage.disabled", "inspector.layer.storage.constant",
                                               "inspector.layer.storage.canvas"};
  Node node = grown(enum_selector(indexed_options<std::uint8_t>(kKeys, ui_text),
                                  ChoiceBinding<std::uint8_t>::callback(
                                      [t, l, d, kind](const std::uint8_t& picked) {
                                        // The kind shown when the selector was built goes along,
                                        // so that set_storage_kind can drop a pick that changes
                                        // nothing.
                                        return set_storage_kind(t, l, d, kind, picked);
                                      },
                                      kind)),
                    1, 0);
  node.align_y = 1;
  return node;
}

// The colour constant, shown opaque; the modal's Cancel restores the colour as stored.
Node constant_color_row(std::size_t t, std::size_t l, std::size_t d, const model::Color& c) {
  auto swatch = std::make_unique<ColorSwatch<model::PickedColor>>();
  swatch->binding = color_edit_binding<model::PickedColor>();
  // The comparison on commit uses the colour as stored, not the opaque one the swatch shows.
  swatch->binding.on_commit = commit_constant_color(t, l, d, c);
  const model::PickedColor stored = model::build_picked_color_from_rgba(c);
  swatch->property.default_value = stored;
  swatch->property.id_text = &picked_color_type_name;
  // Dividing by alpha undoes channels stored multiplied by it: {0.25, 0, 0, 0.5} is shown as {0.5,
  // 0, 0, 1}. An alpha of 0 would divide by zero, so it is shown as opaque black.
  swatch->property.value = model::build_picked_color_from_rgba(
      c.a > 0.0f ? model::Color{c.r / c.a, c.g / c.a, c.b / c.a, 1.0f} : model::Color{0.0f, 0.0f, 0.0f, 1.0f});
  swatch->stored = stored;
  Node node(std::move(swatch));
  node.fill = {1, 0};
  return labeled_row(ui_text("inspector.tool.utils.fill_color"), std::move(node));
}

// Edits the constant of a domain that holds a single value. Red alone is read, which is enough
// because commit_constant_value writes the same number to the three colour channels.
Node constant_value_row(std::size_t t, std::size_t l, std::size_t d, const model::Color& c) {
  auto slider = std::make_unique<PropertySlider>();
  slider->property.default_value = c.r;
  slider->property.min = PropertyBound<float>::fixed(0.0f);
  slider->property.max = PropertyBound<float>::fixed(1.0f);
  slider->property.id_text = &float_value_type_name;
  slider->property.value = c.r;
  // Begin and change go to the shared tracked-edit handlers; the layer's constant is addressed
  // just by the commit, which knows the texture set, layer and domain.
  slider->binding.on_begin = PropertyCallback<float>(tracked_value_edit_begin);
  slider->binding.on_change = PropertyCallback<float>(tracked_value_edit_change);
  slider->binding.on_commit = commit_constant_value(t, l, d, c);
  Node node(std::move(slider));
  node.fill = {1, 0};
  return labeled_row(ui_text("inspector.tool.utils.fill_value"), std::move(node));
}

}  // namespace

std::string_view picked_color_type_name() { return "mathlib::types::color::PickedColor"; }

// Picking the kind already in use returns an empty output, so no message is sent; going from 2 to
// 1 sends the kind cast from 1.
FrameOutput set_storage_kind(std::size_t t, std::size_t l, std::size_t d, std::uint8_t current_kind, std::uint8_t kind) {
  if (kind == current_kind) return {};
  return send(AppMessage::SetLayerDomainStorage{t, l, d, static_cast<DomainStorageKind>(kind)});
}

// The colour is captured by value when the row is built. An edit that ends exactly on it returns
// null instead of a message, so it leaves the document alone.
PropertyCallback<model::PickedColor> commit_constant_color(std::size_t t, std::size_t l, std::size_t d,
                                                           model::Color stored) {
  return PropertyCallback<model::PickedColor>(PropertyCallback<model::PickedColor>::Closure(
      [t, l, d, stored](const Property<model::PickedColor>& p) -> std::unique_ptr<Message> {
        if (p.value.rgba == stored) return nullptr;
        return boxed(AppMessage::SetLayerDomainConstantColor{t, l, d, p.value.rgba});
      }));
}

PropertyCallback<float> commit_constant_value(std::size_t t, std::size_t l, std::size_t d, model::Color stored) {
  return PropertyCallback<float>(
      PropertyCallback<float>::Closure([t, l, d, stored](const Property<float>& p) -> std::unique_ptr<Message> {
        // A slider value of 0.5 becomes {0.5, 0.5, 0.5, 1}. A stored constant with unequal
        // channels or an alpha other than 1 cannot equal such a grey, so committing replaces it
        // even when red is unchanged.
        const model::Color grey{p.value, p.value, p.value, 1.0f};
        if (grey == stored) return nullptr;
        return boxed(AppMessage::SetLayerDomainConstantColor{t, l, d, grey});
      }));
}

std::optional<Node> build_layer_domain_storage_row(const EditorState& state, std::size_t t, std::size_t l,
                                                   std::size_t d) {
  const auto& sets = state.model.texture_sets;
  // The set index must be checked first, since the second test already reads sets[t].
  if (t >= sets.size() || l >= sets[t].layers.size()) return std::nullopt;
  const model::CanvasLayer& layer = sets[t].layers[l];
  const model::DomainContainer& domains = state.model.domains;
  const model::Domain* domain = domains.domain(d);
  // The domain list and the layer's storages are separate containers, so d has to be valid in both
  // before the storage is read.
  if (domain == nullptr || d >= layer.domain_storages.size()) return std::nullopt;
  const model::DomainStorage& storage = layer.domain_storages[d];
  const std::uint8_t kind = storage_kind(storage);

  Node name(std::make_unique<Label>(domain->name.view()));
  // The cast holds because the node was created with a Label just above; giving it another widget
  // means changing this line too.
  static_cast<Label&>(*name.widget).flags = Label::kCutToFit;
  name.fill = {1, 0};
  name.align_y = 1;

  Node row = Node::container(0);
  static_cast<FlexBox&>(*row.widget).spacing = SizeRef{0, kUnit};
  row.fill = {1, 0};
  Node paint = toggle_button("app::paint", send(AppMessage::ToggleDomainEditEnabled{d}), domain->edit_enabled);
  // A double tap leaves this domain the only one painted; its two taps toggle first and cancel out.
  static_cast<Button&>(*paint.widget).double_tap_output =
      std::make_unique<FrameOutput>(send(AppMessage::SoloDomainEditing{d}));
  row.push_child(std::move(paint));
  // The outline needs an override that is set and names this domain, so at most one domain index
  // can match.
  row.push_child(toggle_button("app::preview", send(AppMessage::SetDisplayColorOverride{d}),
                               domains.display_color_override && *domains.display_color_override == d));
  row.push_child(std::move(name));
  row.push_child(storage_selector(t, l, d, kind));

  Node column = Node::container(1);
  static_cast<FlexBox&>(*column.widget).spacing = SizeRef{0, kUnit};
  column.fill = {1, 0};
  column.push_child(std::move(row));
  // The pointer is null unless the storage is a constant, so disabled and canvas domains show just
  // the first row.
  if (const model::Color* c = storage.constant_color()) {
    // This depends on the colour formats having the enum values 0 and 1; a format inserted before
    // them would get the wrong editor.
    const bool colour = static_cast<std::uint8_t>(domain->format) < 2;  // ByteColor, FloatColor
    column.push_child(colour ? constant_color_row(t, l, d, *c) : constant_value_row(t, l, d, *c));
  }

  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::background(1);
  box->padding = SizeRef{0, kUnit};
  Node card(std::move(box));
  card.fill = {1, 0};
  card.with_id("layer_domain_" + std::to_string(d));
  card.push_child(std::move(column));
  // A disabled domain keeps its card and controls, so it can be enabled from here; the fill merely
  // marks it.
  if (kind == 0) card.paint_hooks.push_back(std::make_unique<ThemeOutlineHook>(OutlineStyle::NeutralFill));
  return card;
}

// Steps through the domains one card per call. The counter moves on even when no card results, so
// a caller should stop at the first empty result.
std::optional<Node> next_layer_domain_row(const LayerDomainRowContext& context, std::size_t& next_domain) {
  const std::size_t d = next_domain++;
  return build_layer_domain_storage_row(*context.state, context.texture_set, context.layer, d);
}

}  // namespace orvel
