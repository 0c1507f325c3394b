/*
 * Lets the user pick a width and height, from presets or by entering numbers, in a popup opened by
 * a button that shows the current size. The popup edits its own width, height and tab properties:
 * its controls post messages to the selector's address, and apply stores them. The bound property
 * is not touched until Confirm, whose output is prepared in build_children from the sizes held at
 * that moment. Each size is capped at the given maximum on the way out.
 */
#include "toolkit/resolution_selector.h"

#include <fmt/format.h>

#include <algorithm>

#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/layer.h"
#include "toolkit/painter.h"

namespace orvel {
namespace {

constexpr SizeRef kUnit{0, 0x100};

// These are plain functions because the property's default and computed bounds are given as
// function addresses.
std::uint32_t one() { return 1; }
std::uint32_t largest() { return 0xFFFFFFFFu; }
bool no() { return false; }

// The range here is 1 to the largest 32-bit value. The selector's own maximum is not part of it
// and is applied later, in committed.
Property<std::uint32_t> side(std::string_view (*id_text)(), std::uint32_t value) {
  Property<std::uint32_t> p;
  p.default_value = &one;
  p.min = PropertyBound<std::uint32_t>::computed(&one);
  p.max = PropertyBound<std::uint32_t>::computed(&largest);
  p.id_text = id_text;
  p.value = value;
  return p;
}

Node side_field(const Property<std::uint32_t>& property, const NodeAddress& address) {
  auto field = std::make_unique<IntDragProperty<std::uint32_t>>();
  // The field reports to the selector's address, and its commit callback wraps the edited property
  // in a message that apply recognises through receive_property_message.
  field->binding.target = address;
  field->binding.on_commit = PropertyCallback<std::uint32_t>(&make_property_message<std::uint32_t>);
  field->property = property;
  return Node(std::move(field));
}

}  // namespace

// Caps without changing the fields: a width of 5000 with a maximum of 3840 is confirmed as 3840,
// while the field's property still holds 5000.
WidthHeight ResolutionSelector::committed() const {
  return {std::min(width.value, max_width), std::min(height.value, max_height)};
}

void ResolutionSelector::apply(const Message& message) {
  // The first property to accept the message ends the search; only a message refused by all three
  // is tried as a preset.
  if (receive_property_message(tab, message) || receive_property_message(width, message) ||
      receive_property_message(height, message))
    return;
  if (const ResolutionPreset* preset = message_as<ResolutionPreset>(message)) {
    // The lower limit is applied last, so the result is at least 1 even if the maximum is 0.
    width.value = std::max(1u, std::min(preset->width, max_width));
    height.value = std::max(1u, std::min(preset->height, max_height));
  }
}

std::optional<WidgetOptions> ResolutionSelector::options(AppDelegate*) const { return std::nullopt; }

FrameOutput ResolutionSelector::handle_node_message(const Message& message) {
  apply(message);
  return {};
}

std::optional<std::vector<Node>> ResolutionSelector::build_children(AppDelegate*, const NodeAddress& address) {
  Node column = Node::container(1);
  static_cast<FlexBox&>(*column.widget).spacing = kUnit;

  auto tabs = std::make_unique<ChoiceButtons<bool>>();
  tabs->layout_kind = 0;
  tabs->highlight_style = BoxStyleRef::outline(static_cast<OutlineStyle>(1));
  tabs->label_alignment = 1;
  tabs->choices = {ChoiceOption<bool>::static_text("Preset", false), ChoiceOption<bool>::static_text("Custom", true)};
  tabs->binding = ChoiceBinding<bool>::to_node(tab, address);
  Node tabs_node(std::move(tabs));
  tabs_node.fill = {1, 0};
  column.push_child(std::move(tabs_node).with_id("tabs"));
  column.push_child(Node::separator());

  // The tab value is false for presets and true for custom sizes. Both pages work on the same
  // width and height, so switching tabs keeps the chosen size.
  if (tab.value) {
    Node custom = Node::container(1);
    static_cast<FlexBox&>(*custom.widget).spacing = SizeRef{0, 0x200};
    custom.fill = {1, 0};
    custom.push_child(labeled_row("Width", side_field(width, address)));
    custom.push_child(labeled_row("Height", side_field(height, address)));
    column.push_child(std::move(custom).with_id("custom"));
  } else {
    auto presets = std::make_unique<ChoiceButtons<WidthHeight>>();
    presets->layout_kind = 2;
    presets->layout_data = 2;
    presets->size = Size2{200 * 256, 0};
    presets->highlight_style = BoxStyleRef::surface(2);
    presets->label_alignment = 1;
    // An entry must fit in both directions to be listed: with a maximum of 1920 x 1080, one of
    // 2560 x 1080 is left out because of its width alone.
    for (const ResolutionPresetEntry& p : kResolutionPresets)
      if (p.width <= max_width && p.height <= max_height)
        presets->choices.push_back(ChoiceOption<WidthHeight>::static_text(p.label, {p.width, p.height}));
    presets->binding = ChoiceBinding<WidthHeight>::callback(
        [address](const WidthHeight& size) {
          return FrameOutput::node_message(std::make_unique<ResolutionPreset>(size[0], size[1]), address);
        },
        WidthHeight{width.value, height.value});
    column.push_child(Node(std::move(presets)).with_id("preset"));
  }

  // Computed once so that the size in the button's label and the size it commits are the same.
  const WidthHeight size = committed();
  FrameOutput confirm;
  // Without a commit callback the button is still shown, but its output is empty and does not
  // close the popup.
  if (binding.on_commit) {
    // Copying the bound property keeps its other fields in the message and leaves the selector's
    // own copy at the old size.
    Property<WidthHeight> chosen = property;
    chosen.value = size;
    confirm = emit(binding, (*binding.on_commit)(chosen));
    confirm.layer_ops.push_back(LayerOp::close());
  }
  Node confirm_button = text_button(fmt::format("Confirm ({} x {})", size[0], size[1]), std::move(confirm));
  confirm_button.fill = {1, 0};
  column.push_child(std::move(confirm_button).with_id("resolution_selector_confirm"));

  auto panel_box = std::make_unique<PaddedBox>();
  panel_box->style = BoxStyleRef::panel_box();
  panel_box->padding = kUnit;
  Node panel(std::move(panel_box));
  panel.min_override = Size2{300 * 256, 0};
  panel.preferred_override = Size2{300 * 256, 0};
  panel.push_child(std::move(column));
  std::vector<Node> out;
  out.push_back(std::move(panel));
  return out;
}

FrameOutput open_resolution_selector(PropertyBinding<WidthHeight> binding, Property<WidthHeight> property,
                                     std::uint32_t max_width, std::uint32_t max_height) {
  auto selector = std::make_unique<ResolutionSelector>();
  // Both sides are read from the property here, before it is moved into the selector below; moving
  // it first would make these reads depend on a moved-from object.
  selector->width = side([]() -> std::string_view { return "resolution_selector.width"; }, property.value[0]);
  selector->height = side([]() -> std::string_view { return "resolution_selector.height"; }, property.value[1]);
  selector->tab.default_value = &no;
  selector->tab.id_text = []() -> std::string_view { return "resolution_selector.tab"; };
  // The popup opens on the preset page, even if the current size matches no preset.
  selector->tab.value = false;
  selector->binding = std::move(binding);
  selector->property = std::move(property);
  selector->max_width = max_width;
  selector->max_height = max_height;
  return FrameOutput::open_layer(popup_layer("resolution_selector", std::move(selector)));
}

std::optional<WidgetOptions> ResolutionValueButton::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  o.paints_children = 1;
  o.pointer_mode = 1;
  return o;
}

// Only the height has a minimum, taken from the font and padding; the other axis asks for nothing,
// so the width must come from the surrounding layout.
std::int32_t ResolutionValueButton::min_size(const LayoutContext& context, int axis) const {
  return axis == 1 ? text_box_height(style, context) : 0;
}

std::int32_t ResolutionValueButton::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

std::uint8_t ResolutionValueButton::handle_track_event(const NodeContext& context, const TrackEvent& event) {
  if (event.kind != TrackEventKind::TapClick) return 0;
  // Binding and property are passed by value, so the popup edits copies and this button goes on
  // showing its own value.
  context.emit(open_resolution_selector(binding, property, max_width, max_height));
  return 1;
}

void ResolutionValueButton::paint(Painter& painter, std::uint8_t) {
  if (!painter.theme) return;
  const Theme& theme = *painter.theme;
  painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height, theme.box_style(style.box, 0));
  painter.draw_centered_text(style.font_index, fmt::format("{} x {}", property.value[0], property.value[1]),
                             theme.color(style.text_color, 0));
}

}  // namespace orvel
