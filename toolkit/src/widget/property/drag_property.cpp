/*
 * Turns drags and taps into edits of numeric properties, for an integer field, a float field and a
 * slider. In all three, travel past a threshold reports a begin and claims the pointer; once
 * captured, phase 1 reports changes and phase 3 commits. The fields add the distance travelled to
 * a value saved at the claim, and a double tap can open a keypad. The slider instead maps the
 * pointer's position onto the range between its bounds. Drag state is taken over from the previous
 * element, so a rebuild does not break a drag.
 */
#include "toolkit/drag_property.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/rounding.h"
#include "toolkit/keypad.h"
#include "toolkit/painter.h"

namespace orvel {
namespace {

// Layout and placement are requested only with relayout: the slider passes true, the two fields
// pass false.
void mark_repaint(const NodeContext& context, bool relayout) {
  if (LayerFlags* flags = context.event.flags) {
    flags->needs_paint = true;
    flags->needs_render = true;
    if (relayout) {
      flags->needs_layout = true;
      flags->needs_placement = true;
    }
  }
}

// Travel of the track from its press, px; 0 without a press.
float travel_x(const PointerEvent& event) {
  // Measured from the press and not from the last event, so rounding errors do not build up over a
  // long drag.
  return event.contact.start ? event.contact.current.x - event.contact.start->x : 0.0f;
}
float travel_y(const PointerEvent& event) {
  return event.contact.start ? event.contact.current.y - event.contact.start->y : 0.0f;
}

bool past_threshold(float travel, const PointerEvent& event) {
  // The sign is dropped, so a drag in either direction counts, and travel equal to the threshold
  // is not yet a drag. The threshold depends on the track.
  return std::fabs(travel) > drag_threshold(event.contact.track_id);
}

template <class T>
void store(Property<T>& property, T v) {
  // An equal value is not written again. NaN differs from itself, so for floats it is written.
  if (v != property.value) property.value = v;
}

}  // namespace

// ---- integer field ----

template <class T>
std::optional<WidgetOptions> IntDragProperty<T>::options(AppDelegate*) const {
  return WidgetOptions::painted_pointer_target();
}

template <class T>
void IntDragProperty<T>::take_state(AnyMut previous) {
  // The start value and hold must survive a rebuild; otherwise the next move would add the full
  // travel to a fresh start value.
  if (const DragState<T>* state = previous.get<DragState<T>>()) drag_state = *state;
}

template <class T>
std::int32_t IntDragProperty<T>::min_size(const LayoutContext& context, int axis) const {
  // Only the height has a minimum, taken from the text box style; the width is left to the layout.
  return axis == 1 ? text_box_height(style, context) : 0;
}

template <class T>
std::int32_t IntDragProperty<T>::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

template <class T>
std::uint8_t IntDragProperty<T>::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (event.cancelled) return pointer_result::kPass;
  const float travel = travel_x(event);
  if (event.capture_state != 1) {
    // This only chooses which side must be non-empty for the field to react; the travel is
    // horizontal in both cases.
    const std::int32_t extent = vertical_extent ? context.frame.height : context.frame.width;
    if (!past_threshold(travel, event) || extent <= 0) return pointer_result::kPass;
    drag_state.hold = 0;
    report(context, binding, binding.on_begin, property);
    // Later moves add the whole travel since the press to this value, so the distance used up by
    // the threshold counts as well.
    drag_state.start_value = property.value;
    return pointer_result::kClaim;
  }
  // A captured move recomputes the value from the start value, so dragging back to the press
  // restores it, within the bounds.
  if (event.phase == 1) {
    // Summed in 64 bits and then held to T's range: no wrap at either end.
    const std::int64_t delta = saturate_cast<std::int32_t>(travel * 0.1);
    // Ten px make one step: 50 px adds 5. An unsigned field starting at 3 and dragged by -50 px
    // sums to -2, which the next line holds at 0.
    const std::int64_t sum = std::int64_t{drag_state.start_value} + delta;
    T v = static_cast<T>(std::clamp<std::int64_t>(sum, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    // The type's range was applied above and the property's own bounds come second. The change is
    // reported below even when the value stays the same.
    if (drag_state.hold == 0) store(property, clamp_to_bounds(property, v));
    report(context, binding, binding.on_change, property);
    mark_repaint(context, false);
  } else if (event.phase == 3) {
    report(context, binding, binding.on_commit, property);
    mark_repaint(context, false);
  }
  return pointer_result::kPass;
}

template <class T>
std::uint8_t IntDragProperty<T>::handle_track_event(const NodeContext& context, const TrackEvent& event) {
  if (event.kind != TrackEventKind::DoubleTapClick) return 0;
  // The same side test as for a drag, so a field without extent opens no keypad.
  const std::int32_t extent = vertical_extent ? context.frame.height : context.frame.width;
  if (extent <= 0) return 0;
  context.emit(open_keypad(binding, property, false));
  return 1;
}

template <class T>
void IntDragProperty<T>::paint(Painter& painter, std::uint8_t) {
  if (!painter.theme) return;
  const Theme& theme = *painter.theme;
  painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height, theme.box_style(style.box, 0));
  painter.draw_centered_text(style.font_index, fmt::format("{}", property.value), theme.color(style.text_color, 0));
}

// The member bodies live in this source file, so another value type needs its own line here or its
// users will not link.
template class IntDragProperty<std::uint32_t>;
template class IntDragProperty<std::int32_t>;

// ---- float field ----

std::optional<WidgetOptions> FloatDragProperty::options(AppDelegate*) const { return WidgetOptions::painted_pointer_target(); }

void FloatDragProperty::take_state(AnyMut previous) {
  if (const DragState<float>* state = previous.get<DragState<float>>()) drag_state = *state;
}

std::int32_t FloatDragProperty::min_size(const LayoutContext& context, int axis) const {
  return axis == 1 ? text_box_height(style, context) : 0;
}

std::int32_t FloatDragProperty::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

std::uint8_t FloatDragProperty::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  // A cancelled event passes through without a report and leaves the value where the last move put
  // it.
  if (event.cancelled) return pointer_result::kPass;
  // Upwards increases a vertical field.
  const float travel = vertical ? -travel_y(event) : travel_x(event);
  if (event.capture_state != 1) {
    if (!past_threshold(travel, event) || context.frame.height <= 0) return pointer_result::kPass;
    drag_state.hold = 0;
    report(context, binding, binding.on_begin, property);
    // Saved once at the claim; moves never update it, because their travel is the total since the
    // press.
    drag_state.start_value = property.value;
    return pointer_result::kClaim;
  }
  if (event.phase == 1) {
    // A hundred px make one unit: a start of 1.5 and 50 px of travel give 2.0. In a vertical field
    // that is 50 px upward, as the travel was negated above.
    const float v = drag_state.start_value + travel * 0.01f;
    if (drag_state.hold == 0) store(property, clamp_to_bounds(property, v));
    report(context, binding, binding.on_change, property);
    mark_repaint(context, false);
  } else if (event.phase == 3) {
    report(context, binding, binding.on_commit, property);
    mark_repaint(context, false);
  }
  return pointer_result::kPass;
}

std::uint8_t FloatDragProperty::handle_track_event(const NodeContext& context, const TrackEvent& event) {
  // The keypad is optional here: without keypad_on_double_tap the event is reported as not
  // handled.
  if (event.kind != TrackEventKind::DoubleTapClick || !keypad_on_double_tap || context.frame.height <= 0) return 0;
  context.emit(open_keypad(binding, property, true));
  return 1;
}

void FloatDragProperty::paint(Painter& painter, std::uint8_t) {
  if (!painter.theme) return;
  const Theme& theme = *painter.theme;
  const std::int32_t W = painter.node_frame.width, H = painter.node_frame.height;
  painter.push_box(0, 0, W, H, theme.box_style(style.box, 0));
  // Ticks every 10 px that move 10 px per unit of value, fading out toward the middle.
  const std::int32_t length = vertical ? H : W;
  // NaN or infinity would give no usable tick offset, so such a value is shown as text only.
  if (length > 0 && std::isfinite(property.value)) {
    const std::uint32_t base = theme.color(style.text_color, 0);
    std::uint32_t lighter = 0;
    // Raises the three low channels by 15, each stopping at 255; the top byte is copied unchanged
    // afterwards.
    for (int shift = 0; shift < 24; shift += 8)
      lighter |= std::min<std::uint32_t>(((base >> shift) & 0xFF) + 15, 255) << shift;
    lighter |= base & 0xFF000000u;
    // The inner remainder takes the sign of its operand, so 10 is added and the remainder taken
    // again to land in 0 to 10. A value of 0.25 gives -2.5 and then 7.5; -0.25 gives 12.5 and then
    // 2.5.
    const double offset = std::fmod(std::fmod(-10.0 * property.value, 10.0) + 10.0, 10.0);
    // The length is in 1/256 px, so dividing by 512 gives half of it in px: 25600 is 100 px and
    // gives 50.
    const double half = length / 512.0, centre = half;
    for (double at = offset; at * 256.0 < length; at += 10.0) {
      // Runs from 0 at the centre to 1 at the ends: in a 100 px field, a tick at 25 px gets 0.5.
      const double fade = std::min(std::fabs(at - centre) / half, 1.0);
      std::uint32_t c = 0;
      // All four bytes are scaled, the top one included, so a tick at the centre becomes 0.
      for (int shift = 0; shift < 32; shift += 8)
        c |= static_cast<std::uint32_t>(std::lround(((lighter >> shift) & 0xFF) * fade)) << shift;
      BoxStyle tick;
      tick.fill = c;
      // Ticks are 256 units, or 1 px, thick. A vertical field counts from the bottom, so the
      // thickness is subtracted too and a tick at 0 lies inside the lower edge.
      const std::int32_t p = round_to<std::int32_t>(at * 256.0);
      if (vertical)
        painter.push_box(0, H - p - 256, W, 256, tick);
      else
        painter.push_box(p, 0, 256, H, tick);
    }
  }
  painter.draw_centered_text(style.font_index, fmt::format("{:.3f}", property.value), theme.color(style.text_color, 0));
}

// ---- slider ----

float PropertySlider::value_at(float x, float y, float width, float height) const {
  const float extent = vertical ? height : width;
  float f = 0;
  // A vertical slider has its maximum at the top, so y is flipped. Without extent the fraction
  // stays 0, which means the low bound.
  if (extent > 0) f = std::clamp(vertical ? 1.0f - y / height : x / width, 0.0f, 1.0f);
  const auto lo = property.min.get(), hi = property.max.get();
  // Without both bounds there is no range to map onto, so the current value is returned and the
  // drag changes nothing.
  if (!lo || !hi) return property.value;
  // A pointer at 30 of 120 px gives 0.25, which is 2 for bounds of 0 and 8.
  return clamp_to_bounds(property, *lo + f * (*hi - *lo));
}

// Gives the filled share of the track in 1/256 steps, from 0 to 256.
std::int32_t PropertySlider::fill_steps() const {
  const auto lo = property.min.get(), hi = property.max.get();
  // Bounds that nearly meet would divide by almost zero. The negated comparison is also true for
  // NaN, so NaN bounds give no fill.
  if (!lo || !hi || !(std::fabs(*hi - *lo) >= 1e-6f)) return 0;
  // Reversed bounds work as well: a minimum of 8, a maximum of 0 and a value of 6 give -2 / -8 =
  // 0.25, or 64 steps.
  const float f = std::clamp((property.value - *lo) / (*hi - *lo), 0.0f, 1.0f);
  // A NaN value passes through the clamp unchanged, so it must be caught before it is rounded to
  // an integer.
  return std::isfinite(f) ? round_to<std::int32_t>(f * 256.0f) : 0;
}

std::optional<WidgetOptions> PropertySlider::options(AppDelegate*) const { return WidgetOptions::painted_pointer_target(); }

void PropertySlider::take_state(AnyMut previous) {
  if (const std::uint64_t* state = previous.get<std::uint64_t>()) drag_state = *state;
}

std::int32_t PropertySlider::min_size(const LayoutContext& context, int axis) const {
  // Borrows the text box measurement, so the slider is as tall as a text box with the same font
  // and padding.
  TextBoxStyle text;
  text.padding = padding;
  text.font_index = font_index;
  return axis == 1 ? text_box_height(text, context) : 0;
}

std::int32_t PropertySlider::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

std::uint8_t PropertySlider::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (event.cancelled) return pointer_result::kPass;
  const float w = context.frame.width / 256.0f, h = context.frame.height / 256.0f;
  if (event.capture_state != 1) {
    // The travel only decides when the drag begins, so its sign does not matter and the vertical
    // case needs no negation here.
    const float travel = vertical ? travel_y(event) : travel_x(event);
    if (!past_threshold(travel, event) || h <= 0) return pointer_result::kPass;
    drag_state = 0;
    // The value comes from the position, so it jumps to the pointer when the drag starts instead
    // of moving on from the old value.
    store(property, value_at(event.x, event.y, w, h));
    report(context, binding, binding.on_begin, property);
    return pointer_result::kClaim;
  }
  if (event.phase == 1) {
    if (drag_state == 0) store(property, value_at(event.x, event.y, w, h));
    report(context, binding, binding.on_change, property);
    mark_repaint(context, true);
  } else if (event.phase == 3) {
    report(context, binding, binding.on_commit, property);
    mark_repaint(context, true);
  }
  return pointer_result::kPass;
}

// A single tap is a complete edit: it sets the value under the pointer and reports begin and
// commit together, with no capture in between.
std::uint8_t PropertySlider::handle_track_event(const NodeContext& context, const TrackEvent& event) {
  if (event.kind != TrackEventKind::TapClick || context.frame.height <= 0) return 0;
  const float w = context.frame.width / 256.0f, h = context.frame.height / 256.0f;
  store(property, value_at(event.x, event.y, w, h));
  report(context, binding, binding.on_begin, property);
  report(context, binding, binding.on_commit, property);
  mark_repaint(context, true);
  return 1;
}

void PropertySlider::paint(Painter& painter, std::uint8_t) {
  if (!painter.theme) return;
  const Theme& theme = *painter.theme;
  const std::int32_t W = painter.node_frame.width, H = painter.node_frame.height;
  painter.push_box(0, 0, W, H, theme.box_style(track_style, 0));
  const std::int64_t k = fill_steps();
  if (k > 0) {
    const BoxStyle fill = theme.box_style(fill_style, 0);
    if (vertical) {
      // The product needs 64 bits before the shift, as k can be 256. A height of 25600 with 64
      // steps gives 6400, or 25 px, and subtracting it from H makes the fill grow from the bottom.
      const auto fh = static_cast<std::int32_t>((std::int64_t{H} * k) >> 8);
      painter.push_box(0, H - fh, W, fh, fill);
    } else {
      painter.push_box(0, 0, static_cast<std::int32_t>((std::int64_t{W} * k) >> 8), H, fill);
    }
  }
  painter.draw_centered_text(font_index, fmt::format("{:.2f}", property.value), theme.color(text_color, 0));
}

namespace {
std::unique_ptr<Message> tracked_edit(const Property<float>& property, std::uint8_t tag) {
  // The value travels as a float inside std::any, so a receiver must ask for exactly float to get
  // it back. The property's id tells which property was edited.
  return std::make_unique<PropertyMessage>(std::any(property.value), property.id, tag);
}
}  // namespace

// Begin, change and end differ only in their tag; the value is the one the property has when the
// message is made.
std::unique_ptr<Message> tracked_value_edit_begin(const Property<float>& p) { return tracked_edit(p, property_tag::kBegin); }
std::unique_ptr<Message> tracked_value_edit_change(const Property<float>& p) {
  return tracked_edit(p, property_tag::kChange);
}
std::unique_ptr<Message> tracked_value_edit_end(const Property<float>& p) { return tracked_edit(p, property_tag::kCommit); }

}  // namespace orvel
