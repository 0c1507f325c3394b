/*
 * Implements two on/off widgets, a text box reading ON or OFF and a sliding switch, and the text
 * box height that other boxed fields use as well. Both widgets pass pointer events to flip, which
 * changes the property held in the widget, reports it through the binding and asks for a redraw.
 * Their paint methods then read that same property.
 */
#include "toolkit/toggle.h"

#include "toolkit/font_set.h"
#include "toolkit/painter.h"
#include "toolkit/resource_database.h"

namespace orvel {
namespace {

// Only a release acts, and it need not follow a press on the same widget.
std::uint8_t flip(const NodeContext& context, const PointerEvent& event, Property<bool>& property,
                  const PropertyBinding<bool>& binding) {
  // Other phases are reported as handled too, though they change nothing.
  if (event.phase != 3) return pointer_result::kHandled;
  // The value changes before the report, so the commit callback sees the new state.
  property.value = !property.value;
  report(context, binding, binding.on_commit, property);
  // The flags can be null; the change is still reported, but no redraw is requested here.
  if (LayerFlags* flags = context.event.flags) {
    flags->needs_paint = true;
    flags->needs_render = true;
  }
  return pointer_result::kHandled;
}

}  // namespace

// One line of text plus padding above and below: a line height of 16 with padding 4 gives 24. A
// missing theme, resource set or font gives 0.
std::int32_t text_box_height(const TextBoxStyle& style, const LayoutContext& context) {
  if (!context.theme || !context.resources) return 0;
  const FontScale* font = font_at(context.resources->font_scales, style.font_index);
  if (!font) return 0;
  return font->line_height + 2 * context.theme->button_padding(0, style.padding);
}

Toggle Toggle::with_binding(Toggle toggle, PropertyBinding<bool> binding) {
  toggle.binding = std::move(binding);
  return toggle;
}

std::optional<WidgetOptions> Toggle::options(AppDelegate*) const { return WidgetOptions::painted_pointer_target(); }

std::int32_t Toggle::min_size(const LayoutContext& context, int axis) const {
  return axis == 1 ? text_box_height(style, context) : 0;
}

std::int32_t Toggle::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

std::uint8_t Toggle::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  return flip(context, event, property, binding);
}

void Toggle::paint(Painter& painter, std::uint8_t) {
  if (!painter.theme) return;
  const Theme& theme = *painter.theme;
  const std::int32_t w = painter.node_frame.width, h = painter.node_frame.height;
  painter.push_box(0, 0, w, h, theme.box_style(style.box, 0));
  // The active box goes on top of the base box and before the text; pushed later, it could cover
  // the word.
  if (property.value) painter.push_box(0, 0, w, h, theme.box_style(style.active_box, 0));
  // Not translated: the words are the widget's look.
  painter.draw_centered_text(style.font_index, property.value ? "ON" : "OFF", theme.color(style.text_color, 0));
}

std::optional<WidgetOptions> Switch::options(AppDelegate*) const { return WidgetOptions::painted_pointer_target(); }

std::int32_t Switch::min_size(const LayoutContext& context, int axis) const {
  if (!context.theme) return 0;
  // One theme gap sets the height and twice that the width, making the switch two to one.
  const std::int32_t across = context.theme->gap(3);
  return axis == 1 ? across : 2 * across;
}

std::int32_t Switch::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

std::uint8_t Switch::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  return flip(context, event, property, binding);
}

void Switch::paint(Painter& painter, std::uint8_t) {
  if (!painter.theme) return;
  const Theme& theme = *painter.theme;
  const std::int32_t W = painter.node_frame.width, H = painter.node_frame.height;
  // Half the height serves as the corner radius, which rounds the ends fully, and as the knob's
  // distance from its end. With W = 10240 and H = 5120, h is 2560: the knob's centre is at x =
  // 2560 when off and 7680 when on, and its radius of 2048 leaves a rim of 512.
  const std::int32_t h = H / 2;
  BoxStyle pill;
  pill.fill = property.value ? theme.color(ColorRef::accent(), 0)
                             : theme.box_style(BoxStyleRef::surface(2), 0).fill;
  pill.corner_radius = h;
  painter.push_box(0, 0, W, H, pill);
  CircleStyle knob;
  knob.fill = theme.color(ColorRef::text(1), 0);
  painter.push_circle(property.value ? W - h : h, h, h - 2 * 256, knob);
}

}  // namespace orvel
