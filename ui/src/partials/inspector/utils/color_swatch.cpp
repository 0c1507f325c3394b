/*
 * Shows a colour as a filled box that can be dragged sideways or clicked. A drag changes hue,
 * saturation or value, depending on which third of the width it is in when it is claimed; a click
 * opens the colour modal. ColorDragState holds the zone and the components from the start of the
 * drag, and swatch_drag_color works out each new colour from these and the total travel. While a
 * drag runs, paint also prints the changing component.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "color_widget_support.h"
#include "toolkit/font_set.h"
#include "toolkit/painter.h"
#include "toolkit/text_layout.h"
#include "toolkit/toggle.h"
#include "ui/color_widgets.h"

namespace orvel {
namespace {

// Has no general body, so a colour type without a specialisation below fails to link.
template <class V>
V opaque_from_hsv(float h, float s, float v);

template <>
model::PickedColor opaque_from_hsv(float h, float s, float v) {
  const ColorTriple rgb = hsv_to_rgb(h, s, v);
  return picked_from_opaque_rgb(rgb[0], rgb[1], rgb[2]);
}

template <>
model::Color opaque_from_hsv(float h, float s, float v) {
  const ColorTriple rgb = hsv_to_rgb(h, s, v);
  return {rgb[0], rgb[1], rgb[2], 1.0f};
}

std::int32_t round256(float px) { return static_cast<std::int32_t>(std::lround(px * 256.0f)); }

}  // namespace

// Starts from the drag's first colour each time and not from the previous result, so rounding
// doesn't build up and moving back to the press restores the component. The result is opaque
// whatever alpha the colour had.
template <class V>
V swatch_drag_color(const ColorDragState& drag, float travel_px, float* dragged_value) {
  // 200 px cover the full range of 0 to 1. A travel of 100 px adds 0.5, so a saturation of 0.8
  // ends at the limit of 1.
  const float d = travel_px * 0.005f;
  float h = wrap_hue(drag.start_hue);
  float s = std::clamp(drag.start_saturation, 0.0f, 1.0f), v = std::clamp(drag.start_value, 0.0f, 1.0f);
  float changed = 0.0f;
  switch (drag.zone) {
    // Hue goes round past its ends, while saturation and value stop at 0 and 1. The chained
    // assignment also records the new component for the caller.
    case 0: changed = h = wrap_hue(drag.start_hue + d); break;
    case 1: changed = s = std::clamp(drag.start_saturation + d, 0.0f, 1.0f); break;
    default: changed = v = std::clamp(drag.start_value + d, 0.0f, 1.0f); break;
  }
  if (dragged_value) *dragged_value = changed;
  return opaque_from_hsv<V>(h, s, v);
}

template <class V>
std::optional<WidgetOptions> ColorSwatch<V>::options(AppDelegate*) const {
  return WidgetOptions::painted_pointer_target();
}

// Lets a drag go on when the widget is replaced halfway, as the start values and the zone exist
// only in this state.
template <class V>
void ColorSwatch<V>::take_state(AnyMut previous) {
  if (const ColorDragState* old = previous.get<ColorDragState>()) drag = *old;
}

// No minimum width; the height is that of a one-line text box in the swatch's font.
template <class V>
std::int32_t ColorSwatch<V>::min_size(const LayoutContext& context, int axis) const {
  if (axis == 0) return 0;
  TextBoxStyle style;
  style.font_index = font_index;
  return text_box_height(style, context);
}

template <class V>
std::int32_t ColorSwatch<V>::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

template <class V>
std::uint8_t ColorSwatch<V>::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (event.cancelled) return pointer_result::kPass;
  const float travel = colorui::travel_x(event);
  if (event.capture_state != 1) {
    // A release near the press that the swatch never took as a drag is a click: it opens the
    // modal however long the press was held (a late frame makes a quick click look held).
    if (event.phase == 3) {
      // Falls back to the default tap slop when the event carries no input settings.
      const float slop = context.event.input ? context.event.input->settings.tap_slop : TrackParserSettings{}.tap_slop;
      // Cancel in the modal returns to stored if it is set, and otherwise to the colour shown now.
      if (std::hypot(travel, colorui::travel_y(event)) <= slop)
        context.emit(open_color_modal(binding, property, stored.value_or(property.value)));
      return pointer_result::kPass;
    }
    // Only sideways travel starts a drag, so a vertical movement over the swatch is left to
    // others.
    if (!(std::fabs(travel) > drag_threshold(event.contact.track_id))) return pointer_result::kPass;
    // Reported before anything changes, so on_begin carries the colour from before the drag.
    report(context, binding, binding.on_begin, property);
    const float w = static_cast<float>(context.frame.width) / 256.0f;
    // Uses the position at the moment of the claim, not the press. At a width of 300 px, x below
    // 100 is hue, below 200 saturation, and the rest value.
    drag.zone = event.x < w / 3.0f ? 0 : event.x < 2.0f * w / 3.0f ? 1 : 2;
    const ColorTriple hsv = ColorForm<V>::hsv(property.value);
    drag.start_hue = hsv[0];
    drag.start_saturation = hsv[1];
    drag.start_value = hsv[2];
    // Works because the zones 0, 1 and 2 follow the order of the triple.
    drag.current = hsv[drag.zone];
    drag.dragging = true;
    colorui::mark_repaint(context);
    return pointer_result::kClaim;
  }
  if (event.phase == 1) {
    // travel counts from the press, so the distance spent reaching the threshold is included in
    // the first change.
    property.value = swatch_drag_color<V>(drag, travel, &drag.current);
    report(context, binding, binding.on_change, property);
    colorui::mark_repaint(context);
  } else if (event.phase == 3) {
    drag.dragging = false;
    report(context, binding, binding.on_commit, property);
    colorui::mark_repaint(context);
  }
  return pointer_result::kPass;
}

template <class V>
void ColorSwatch<V>::paint(Painter& painter, std::uint8_t) {
  const std::int32_t w = painter.node_frame.width, h = painter.node_frame.height;
  const model::Color rgba = ColorForm<V>::rgba(property.value);
  // Takes the themed box and replaces only its fill; without a theme a default box is used.
  BoxStyle box = painter.theme ? painter.theme->box_style(BoxStyleRef::surface(0), 0) : BoxStyle{};
  box.fill = opaque_color_bytes(rgba);
  painter.push_box(0, 0, w, h, box);

  const ColorTriple rgb = shown_rgb(rgba);
  const Rgba contrast = contrast_marker_color({rgb[0], rgb[1], rgb[2], 1.0f});
  const std::uint32_t line = contrast.a > 0.0f ? color_bytes(contrast.r, contrast.g, contrast.b, contrast.a) : 0u;
  const float wpx = static_cast<float>(w) / 256.0f, hpx = static_cast<float>(h) / 256.0f;
  // Two divider lines split the longer side into thirds and span 15 to 85 % of the shorter one. At
  // 300 × 60 px they stand at x = 100 and 200, from y = 9 to 51.
  const float k = std::max(wpx, hpx) / 3.0f, m = std::min(wpx, hpx);
  for (float at : {k, 2.0f * k}) {
    if (wpx >= hpx)
      painter.push_line(round256(at), round256(0.15f * m), round256(at), round256(0.85f * m), line, 256);
    else
      painter.push_line(round256(0.15f * m), round256(at), round256(0.85f * m), round256(at), line, 256);
  }
  if (!drag.dragging) return;
  const std::string text = fmt::format("{:.2f}", drag.current);
  const std::uint32_t color = painter.theme_color(ColorRef::text(0), 0);
  const FontScale* font = painter.resources ? font_at(painter.resources->font_scales, font_index) : nullptr;
  // A swatch taller than wide, or one without font data to measure with, gets the number centred
  // on the whole box.
  if (wpx < hpx || !font) {
    painter.draw_centered_text(font_index, text, color);
    return;
  }
  const TextLayout layout = layout_text(*font, text, false, 0.0);
  const auto text_width = static_cast<std::int64_t>(std::llround(layout.width * 256.0));
  const std::int64_t third = w / 3;
  // Centres the number in the third being dragged. With w = 76800, zone 1 and a text 5120 wide, x
  // = 25600 + 10240 = 35840, or 140 px. A text wider than the third overhangs it equally on both
  // sides.
  const auto x = static_cast<std::int32_t>(third * drag.zone + (third - text_width) / 2);
  const auto y = static_cast<std::int32_t>((std::int64_t{h} - layout.line_height) / 2);
  draw_text_glyphs(painter, x, y, layout, color, TextAlign::Start);
}

// Makes the templates available to other files for the two colour types in use.
template model::PickedColor swatch_drag_color(const ColorDragState&, float, float*);
template model::Color swatch_drag_color(const ColorDragState&, float, float*);
template class ColorSwatch<model::PickedColor>;
template class ColorSwatch<model::Color>;

}  // namespace orvel
