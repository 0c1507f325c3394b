/*
 * Edits a response curve through four handles: the start and end values at the sides of the plot
 * and two control points that move freely inside it. A pointer event within reach of a handle
 * claims the pointer and records the handle's index; captured events then move that handle and
 * report changes until the release commits. One function places the handles for both hit testing
 * and painting, and the pointer code undoes its mapping, so the two must keep the same inset and
 * the same upward value axis. A double tap straightens the curve.
 */
#include "toolkit/curve_editor.h"

#include <algorithm>
#include <cmath>

#include "base/rounding.h"
#include "toolkit/painter.h"

namespace orvel {
namespace {

std::int32_t fixed(float px) { return round_to<std::int32_t>(static_cast<double>(px) * 256.0); }

void mark_repaint(const NodeContext& context) {
  if (LayerFlags* flags = context.event.flags) {
    flags->needs_paint = true;
    flags->needs_render = true;
  }
}

std::uint32_t lighten(std::uint32_t c, std::uint32_t by) {
  std::uint32_t out = c & 0xFF000000u;
  // Each of the three low channels stops at 255 instead of carrying into the next one: 240 raised
  // by 30 gives 255. The top byte is kept.
  for (int shift = 0; shift < 24; shift += 8) out |= std::min<std::uint32_t>(((c >> shift) & 0xFF) + by, 255) << shift;
  return out;
}

}  // namespace

std::array<float, 2> CurveEditor::handle_position(std::uint64_t handle, float w, float h) const {
  const ResponseCurve& c = property.value;
  const float pw = w - 2 * kInset, ph = h - 2 * kInset;
  // Screen y grows downward, so the value is flipped: 1 lies at the top of the plot and 0 at the
  // bottom.
  const auto at = [&](float u, float v) { return std::array<float, 2>{kInset + pw * u, kInset + ph * (1 - v)}; };
  switch (handle) {
    case 0: return at(0, c.start);
    case 1: return at(c.x1, c.y1);
    case 2: return at(c.x2, c.y2);
    default: return at(1, c.end);
  }
}

std::optional<WidgetOptions> CurveEditor::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  o.paints_children = 1;
  o.pointer_mode = 1;
  return o;
}

void CurveEditor::take_state(AnyMut previous) {
  // Carrying the drag over lets it continue when the element is rebuilt halfway through.
  if (const Drag* state = previous.get<Drag>()) drag = *state;
}

std::int32_t CurveEditor::min_size(const LayoutContext& context, int) const {
  // The axis is ignored: width and height have the same minimum.
  return std::max(kMinSide, text_box_height(style, context));
}

std::int32_t CurveEditor::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

std::uint8_t CurveEditor::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  const float w = context.frame.width / 256.0f, h = context.frame.height / 256.0f;
  // The position in whole 1/256 px, as every other length.
  const float px = fixed(event.x) / 256.0f, py = fixed(event.y) / 256.0f;
  if (event.capture_state != 1) {
    if (event.cancelled) return pointer_result::kHandled;
    // Handles are tried in index order and the first one in reach wins, so where the start handle
    // and a control point overlap, the start handle is taken.
    for (std::uint64_t i = 0; i < 4; ++i) {
      const auto [hx, hy] = handle_position(i, w, h);
      const float dx = px - hx, dy = py - hy;
      // Comparing squares saves the square root; a point exactly on the radius still counts.
      if (dx * dx + dy * dy <= kGrabRadius * kGrabRadius) {
        // Grabbing moves nothing, so the begin report still has the curve as it was before the
        // drag.
        drag = {1, i};
        report(context, binding, binding.on_begin, property);
        return pointer_result::kClaim;
      }
    }
    return pointer_result::kHandled;
  }
  if (!drag.active) return pointer_result::kHandled;
  // Phase 1 moves the handle and phase 3 moves it a last time before ending the drag; other phases
  // change nothing.
  if (event.phase != 1 && event.phase != 3) return pointer_result::kHandled;
  const float pw = w - 2 * kInset, ph = h - 2 * kInset;
  // A plot without area pins the handle to its low end rather than dividing by zero.
  const float u = pw > 0 ? std::clamp((px - kInset) / pw, 0.0f, 1.0f) : 0.0f;
  // Clamping keeps a handle inside the plot however far the pointer leaves it. Here v runs
  // downward, so the cases below store 1 - v.
  const float v = ph > 0 ? std::clamp((py - kInset) / ph, 0.0f, 1.0f) : 0.0f;
  ResponseCurve& c = property.value;
  switch (drag.handle) {
    // The end handles stay on their sides of the plot: only their value changes and u is unused.
    case 0: c.start = 1 - v; break;
    case 1: c.x1 = u; c.y1 = 1 - v; break;
    case 2: c.x2 = u; c.y2 = 1 - v; break;
    default: c.end = 1 - v; break;
  }
  if (event.phase == 1) {
    report(context, binding, binding.on_change, property);
  } else {
    drag.active = 0;
    report(context, binding, binding.on_commit, property);
  }
  mark_repaint(context);
  return pointer_result::kStop;
}

std::uint8_t CurveEditor::handle_track_event(const NodeContext& context, const TrackEvent& event) {
  if (event.kind != TrackEventKind::DoubleTapClick) return 0;
  ResponseCurve& c = property.value;
  // Puts the control points one third and two thirds along the straight line between the ends: a
  // start of 0 and an end of 0.6 give y1 0.2 and y2 0.4.
  c.x1 = 1.0f / 3.0f;
  c.y1 = c.start + (c.end - c.start) / 3.0f;
  c.x2 = 2.0f / 3.0f;
  c.y2 = c.start + 2.0f * (c.end - c.start) / 3.0f;
  report(context, binding, binding.on_begin, property);
  report(context, binding, binding.on_commit, property);
  mark_repaint(context);
  return 1;
}

void CurveEditor::paint(Painter& painter, std::uint8_t) {
  if (!painter.theme) return;
  const Theme& theme = *painter.theme;
  const std::int32_t W = painter.node_frame.width, H = painter.node_frame.height;
  const BoxStyle background = theme.box_style(style.box, 0);
  painter.push_box(0, 0, W, H, background);
  const float w = W / 256.0f, h = H / 256.0f;
  const float pw = w - 2 * kInset, ph = h - 2 * kInset;
  const std::uint32_t curve = theme.color(curve_color, 0);
  const ResponseCurve& c = property.value;
  std::array<float, 2> previous{};
  for (int i = 0; i < 16; ++i) {
    // Sixteen points make fifteen segments, and dividing by 15 puts the first point at exactly 0
    // and the last at exactly 1.
    const float t = static_cast<float>(i) / 15.0f;
    const std::array<float, 2> point{kInset + pw * t, kInset + ph * (1 - c(t))};
    if (i > 0) painter.push_line(fixed(previous[0]), fixed(previous[1]), fixed(point[0]), fixed(point[1]), curve, 2 * 256);
    previous = point;
  }
  const std::uint32_t tangent = lighten(background.fill, 30);
  // The pairs join a control point to its own end: 1 to the start and 2 to the end.
  for (const auto& [from, to] : {std::pair<std::uint64_t, std::uint64_t>{0, 1}, {3, 2}}) {
    const auto a = handle_position(from, w, h), b = handle_position(to, w, h);
    painter.push_line(fixed(a[0]), fixed(a[1]), fixed(b[0]), fixed(b[1]), tangent, 256);
  }
  const std::uint32_t handle_fill = theme.box_style(style.active_box, 0).fill;
  for (std::uint64_t i = 0; i < 4; ++i) {
    const bool end_handle = i == 0 || i == 3;
    const bool dragged = drag.active && drag.handle == i;
    CircleStyle circle;
    circle.stroke = curve;
    circle.stroke_width = 384;  // 1.5 px
    circle.fill = dragged ? theme.color(ColorRef::accent(), 0) : handle_fill;
    // Radii in px: an end handle grows from 6 to 7 while dragged, a control point from 4.5 to 5.5.
    const float r = (end_handle ? 6.0f : 4.5f) + (dragged ? 1.0f : 0.0f);
    const auto [x, y] = handle_position(i, w, h);
    painter.push_circle(fixed(x), fixed(y), fixed(r), circle);
  }
}

}  // namespace orvel
