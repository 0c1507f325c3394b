/*
 * Draws a colour chart and turns pointer positions on it back into colours, for a hue ring around
 * a square or for a square or disc with a vertical bar beside it. color_chart_geometry places the
 * parts for both painting and picking, so what is hit matches what is drawn. Frames and geometry
 * are integers in 1/256 px, while pointer positions are floats in px. The press point selects the
 * part being edited and the current point supplies the new value, so a drag may leave its part and
 * still edit it. The marker positions in paint invert the formulas in color_chart_pick, so the two
 * must change together.
 */
#include <algorithm>
#include <cmath>

#include "base/rounding.h"
#include "toolkit/painter.h"
#include "ui/color_widgets.h"
#include "color_widget_support.h"

namespace orvel {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

std::int32_t nearest(float v) { return static_cast<std::int32_t>(std::lround(v)); }

// Offset of a fraction along a side: (side × nearest(f × 256)) >> 8.
std::int32_t along(std::int32_t side, float f) {
  // The fraction is first rounded to 1/256 of the side: a side of 51200 (200 px) with f = 0.5
  // gives 51200 × 128 >> 8 = 25600. The 64-bit product keeps long sides from overflowing.
  return static_cast<std::int32_t>((std::int64_t{side} * nearest(f * 256.0f)) >> 8);
}

struct ChartKinds {
  ColorChartKind main = ColorChartKind::SvSquare;
  ColorChartKind bar = ColorChartKind::HVerticalBar;
};

// Side of the square inscribed in a circle of 0.85 times the outer radius, less 10 px. For a 200
// px frame this is 100 × 0.85 × 1.4142 − 10 = 110.2 px. Below about 16.6 px the result is
// negative, and then square_hit can't succeed.
float ring_inner_side_px(float wpx, float hpx) { return std::min(wpx, hpx) * 0.5f * 0.85f * 1.4142135f - 10.0f; }

}  // namespace

// Ranges are half-open, so the far edges don't count. The bar shares the main part's top and
// height, which is why main_y and main_side are used here.
bool ColorChartGeometry::bar_hit(std::int32_t px, std::int32_t py) const {
  return px >= bar_x && px < bar_x + bar_width && py >= main_y && py < main_y + main_side;
}

bool ColorChartGeometry::square_hit(std::int32_t px, std::int32_t py) const {
  return px >= main_x && px < main_x + main_side && py >= main_y && py < main_y + main_side;
}

// Takes the frame size in 1/256 px and returns the parts in the same unit, relative to the node's
// own origin.
ColorChartGeometry color_chart_geometry(ColorChartLayout layout, std::int32_t w, std::int32_t h) {
  ColorChartGeometry g;
  if (layout == ColorChartLayout::HRingSVSquare) {
    const float wpx = static_cast<float>(w) / 256.0f, hpx = static_cast<float>(h) / 256.0f;
    const float c = ring_inner_side_px(wpx, hpx);
    // The square is centred on both axes. A 200 px frame gives main_x = 11493 and main_side =
    // 28213; the bar fields aren't set for this layout.
    g.main_x = nearest((wpx - c) * 0.5f * 256.0f);
    g.main_y = nearest((hpx - c) * 0.5f * 256.0f);
    g.main_side = nearest(c * 256.0f);
    return g;
  }
  // The bar takes 31/256 of the width and the gap 1/32; the main part gets the rest, limited by
  // the height. With w = h = 51200 the bar is 6200 wide, the gap 1600, main_side 43400, main_y
  // 3900 and bar_x 45000, so the bar ends exactly at 51200. In a wide, low frame the parts stay at
  // the left and the spare width is on the right.
  g.bar_width = (31 * w) >> 8;
  g.main_side = std::min(h, w - (w >> 5) - g.bar_width);
  g.main_x = 0;
  g.main_y = (h - g.main_side) / 2;
  g.bar_x = (w >> 5) + g.main_side;
  return g;
}

// Returns the current colour with only the components of the pressed part replaced. Alpha is
// carried over, and positions outside the part are clamped to its edge.
template <class V>
V color_chart_pick(ColorChartLayout layout, const V& current, std::int32_t w, std::int32_t h, float press_x,
                   float press_y, float px, float py) {
  using Form = ColorForm<V>;
  const ColorChartGeometry g = color_chart_geometry(layout, w, h);
  const float wpx = static_cast<float>(w) / 256.0f, hpx = static_cast<float>(h) / 256.0f;
  const float alpha = Form::rgba(current).a;
  const ColorTriple hsv = Form::hsv(current);
  float hh = hsv[0], s = hsv[1], v = hsv[2];
  // floor rather than a plain cast, because a cast rounds towards zero and would turn a press just
  // left of or above the frame into a hit at 0.
  const auto press_lx = static_cast<std::int32_t>(std::floor(press_x * 256.0f));
  const auto press_ly = static_cast<std::int32_t>(std::floor(press_y * 256.0f));

  if (layout == ColorChartLayout::HRingSVSquare) {
    // A hit implies main_side > 0, so the divisions by side need no check of their own.
    if (g.square_hit(press_lx, press_ly)) {
      const float left = static_cast<float>(g.main_x) / 256.0f, top = static_cast<float>(g.main_y) / 256.0f;
      const float side = static_cast<float>(g.main_side) / 256.0f;
      s = clamp01((px - left) / side);
      v = 1.0f - clamp01((py - top) / side);
    } else {
      // atan2 gives −π to π, shifted and scaled to 0 to 1. As y grows downwards, hue 0 lies at the
      // left, 0.25 at the top, 0.5 at the right and 0.75 at the bottom. A press outside the
      // square, even in a corner of the frame, edits the hue.
      hh = clamp01((std::atan2(py - hpx / 2.0f, px - wpx / 2.0f) + kPi) / kTwoPi);
    }
    return Form::from_hsv(hh, s, v, alpha);
  }

  const float side = static_cast<float>(g.main_side) / 256.0f;
  const float top = static_cast<float>(g.main_y) / 256.0f;
  // main_x is 0 in the bar layouts, so only y needs an offset. fy serves the bar as well, since
  // both parts have the same top and height. A side of 0 or less yields 0 instead of a division by
  // zero.
  const float fx = side > 0 ? px / side : 0.0f, fy = side > 0 ? (py - top) / side : 0.0f;
  const bool bar = g.bar_hit(press_lx, press_ly);
  const float dx = fx - 0.5f, dy = fy - 0.5f;
  switch (layout) {
    case ColorChartLayout::HBarSVSquare:
      if (bar) {
        hh = clamp01(fy);
      } else {
        s = clamp01(fx);
        v = 1.0f - clamp01(fy);
      }
      break;
    case ColorChartLayout::VBarHSSquare:
      if (bar) {
        v = 1.0f - clamp01(fy);
      } else {
        hh = clamp01(fx);
        s = 1.0f - clamp01(fy);
      }
      break;
    case ColorChartLayout::VBarHSDisc:
      if (bar) {
        v = 1.0f - clamp01(fy);
      } else {
        hh = clamp01((std::atan2(dy, dx) + kPi) / kTwoPi);
        // The disc's radius is 0.5 in these fractions, so twice the distance from the centre is
        // the saturation. A point at fx = 0.75, fy = 0.5 gives saturation 0.5 and hue 0.5; points
        // beyond the rim count as 1.
        s = std::min(2.0f * std::sqrt(dx * dx + dy * dy), 1.0f);
      }
      break;
    case ColorChartLayout::LBarHSDisc: {
      // This layout edits OkHSL components, so it starts from that triple and returns through
      // from_okhsl instead of the shared HSV return below.
      ColorTriple hsl = Form::okhsl(current);
      if (bar) {
        hsl[2] = 1.0f - clamp01(fy);
      } else {
        // Unlike the HSV disc there is no half-turn shift: hue 0 is at the right. Straight up
        // gives −0.25, which becomes 0.75.
        float angle = std::atan2(dy, dx) / kTwoPi;
        if (angle < 0.0f) angle += 1.0f;
        hsl[0] = wrap_hue(angle);
        hsl[1] = std::min(2.0f * std::sqrt(dx * dx + dy * dy), 1.0f);
      }
      return Form::from_okhsl(hsl[0], hsl[1], hsl[2], alpha);
    }
    // Handled by the early return above; listed so that the switch names every layout.
    case ColorChartLayout::HRingSVSquare:
      break;
  }
  return Form::from_hsv(hh, s, v, alpha);
}

template <class V>
std::optional<WidgetOptions> ColorChartControl<V>::options(AppDelegate*) const {
  return WidgetOptions::painted_pointer_target();
}

// A drag reports begin when it is claimed, change on each phase 1 event and commit on release. A
// click reports begin and commit only.
template <class V>
std::uint8_t ColorChartControl<V>::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (event.cancelled) return pointer_result::kPass;
  const std::int32_t w = context.frame.width, h = context.frame.height;
  // Taking the travel off the current position gives the press point in the event's own
  // coordinates. Without a recorded press the travel is 0 and both points coincide.
  const float press_x = event.x - colorui::travel_x(event), press_y = event.y - colorui::travel_y(event);
  if (event.capture_state != 1) {
    // A release the chart never took as a drag is a click: it picks the colour there however
    // long the press was held (a late frame makes a quick click look held).
    if (event.phase == 3) {
      property.value = color_chart_pick(layout, property.value, w, h, press_x, press_y, event.x, event.y);
      report(context, binding, binding.on_begin, property);
      report(context, binding, binding.on_commit, property);
      colorui::mark_repaint(context);
      return pointer_result::kPass;
    }
    if (!colorui::past_threshold(event)) return pointer_result::kPass;
    // The colour is picked before the report, so on_begin already carries the new colour and not
    // the one from before the drag.
    property.value = color_chart_pick(layout, property.value, w, h, press_x, press_y, event.x, event.y);
    report(context, binding, binding.on_begin, property);
    colorui::mark_repaint(context);
    return pointer_result::kClaim;
  }
  if (event.phase == 1) {
    property.value = color_chart_pick(layout, property.value, w, h, press_x, press_y, event.x, event.y);
    report(context, binding, binding.on_change, property);
    colorui::mark_repaint(context);
  } else if (event.phase == 3) {
    // The release picks nothing new; it commits the colour of the last pick.
    report(context, binding, binding.on_commit, property);
    colorui::mark_repaint(context);
  }
  return pointer_result::kPass;
}

// Mode 1 and empty frames draw nothing. Mode 2 draws the main marker with a radius of 30 px
// instead of 10 and moves it up by 20 px.
template <class V>
void ColorChartControl<V>::paint(Painter& painter, std::uint8_t mode) {
  const std::int32_t w = painter.node_frame.width, h = painter.node_frame.height;
  if (mode == 1 || w <= 0 || h <= 0) return;
  using Form = ColorForm<V>;
  const ColorChartGeometry g = color_chart_geometry(layout, w, h);
  const model::Color rgba = Form::rgba(property.value);
  const ColorTriple hsv = Form::hsv(property.value);
  const ColorTriple hsl = Form::okhsl(property.value);

  ColorChart chart_params;
  chart_params.color = opaque_color_bytes(rgba);
  chart_params.hue = hsv[0];
  chart_params.saturation = hsv[1];
  chart_params.value = hsv[2];
  chart_params.lightness = hsl[2];
  chart_params.radius = 1024;
  chart_params.outline_width = 0;
  // Works on a copy of the shared parameters, so the kind set for one part can't leak into the
  // next.
  const auto chart = [&](ColorChartKind kind, std::int32_t x, std::int32_t y, std::int32_t cw, std::int32_t ch) {
    ColorChart params = chart_params;
    params.kind = kind;
    painter.push_chart(x, y, cw, ch, params);
  };
  const CircleStyle marker{opaque_color_bytes(rgba), marker_outline_bytes(rgba), 512};
  const bool lifted = mode == 2;
  const std::int32_t radius = lifted ? 7680 : 2560;
  const std::int32_t lift = lifted ? 5120 : 0;

  if (layout == ColorChartLayout::HRingSVSquare) {
    chart(ColorChartKind::SvSquare, g.main_x, g.main_y, g.main_side, g.main_side);
    chart(ColorChartKind::HRing, 0, 0, w, h);
    const float wpx = static_cast<float>(w) / 256.0f, hpx = static_cast<float>(h) / 256.0f;
    const float c = ring_inner_side_px(wpx, hpx);
    const float left = static_cast<float>(g.main_x) / 256.0f, top = static_cast<float>(g.main_y) / 256.0f;
    painter.push_circle(nearest((left + hsv[1] * c) * 256.0f), nearest((top + (1.0f - hsv[2]) * c) * 256.0f) - lift,
                        radius, marker);
    // Stores the hue's sixteenth in the last scope, so a hue of 0.53 gives 8. The check is needed
    // because back() on an empty container is undefined.
    if (!painter.scopes.empty()) painter.scopes.back() = static_cast<std::uint32_t>(std::floor(hsv[0] * 16.0f));
    // Inverse of the atan2 mapping in color_chart_pick: hue 0.25 gives −π/2, which is the top of
    // the ring.
    const float p = kTwoPi * hsv[0] - kPi;
    // 0.925 is midway between the 0.85 used for the inner square and the outer edge; in a 200 px
    // frame the marker sits 92.5 px from the centre.
    const float reach = 0.925f * std::min(wpx, hpx) / 2.0f;
    const ColorTriple pure = hsv_to_rgb(wrap_hue(hsv[0]), 1.0f, 1.0f);
    const CircleStyle ring_marker{color_bytes(pure[0], pure[1], pure[2], 1.0f), marker.stroke, 512};
    painter.push_circle(nearest((wpx / 2.0f + std::cos(p) * reach) * 256.0f),
                        nearest((hpx / 2.0f + std::sin(p) * reach) * 256.0f), 2560, ring_marker);
    return;
  }

  ChartKinds kinds{};
  // Marker positions as fractions of the main side: mx and my within the square or disc, bar_f
  // from the top of the bar.
  float mx = 0, my = 0, bar_f = 0;
  switch (layout) {
    case ColorChartLayout::HBarSVSquare:
      kinds = {ColorChartKind::SvSquare, ColorChartKind::HVerticalBar};
      mx = hsv[1], my = 1.0f - hsv[2], bar_f = hsv[0];
      break;
    case ColorChartLayout::VBarHSSquare:
      kinds = {ColorChartKind::HsvSquare, ColorChartKind::VVerticalBar};
      mx = hsv[0], my = 1.0f - hsv[1], bar_f = 1.0f - hsv[2];
      break;
    case ColorChartLayout::VBarHSDisc: {
      kinds = {ColorChartKind::HsvDisc, ColorChartKind::VVerticalBar};
      const float p = kTwoPi * hsv[0] - kPi;
      mx = 0.5f + hsv[1] / 2.0f * std::cos(p), my = 0.5f + hsv[1] / 2.0f * std::sin(p), bar_f = 1.0f - hsv[2];
      break;
    }
    // Reached by LBarHSDisc, as the ring has returned already. The angle has no −π here, matching
    // the unshifted OkHSL hue of the pick.
    default: {
      kinds = {ColorChartKind::HslDisc, ColorChartKind::LVerticalBar};
      const float q = kTwoPi * hsl[0];
      mx = 0.5f + hsl[1] / 2.0f * std::cos(q), my = 0.5f + hsl[1] / 2.0f * std::sin(q), bar_f = 1.0f - hsl[2];
      break;
    }
  }
  chart(kinds.main, 0, g.main_y, g.main_side, g.main_side);
  painter.push_circle(along(g.main_side, mx), g.main_y + along(g.main_side, my) - lift, radius, marker);
  chart(kinds.bar, g.bar_x, g.main_y, g.bar_width, g.main_side);
  ShapeStyle bar_marker;
  bar_marker.color_primary = marker.fill;
  bar_marker.color_secondary = marker.stroke;
  bar_marker.radius = 1024;
  bar_marker.border = 512;
  // The marker is 20 px high and centred on the value, and it reaches 4 px past the bar on both
  // sides. It is not lifted in mode 2.
  painter.push_shape(g.bar_x - 1024, g.main_y + along(g.main_side, bar_f) - 2560, g.bar_width + 2048, 5120, bar_marker);
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here. Another colour type needs its own lines.
template model::PickedColor color_chart_pick(ColorChartLayout, const model::PickedColor&, std::int32_t, std::int32_t,
                                             float, float, float, float);
template model::Color color_chart_pick(ColorChartLayout, const model::Color&, std::int32_t, std::int32_t, float,
                                       float, float, float);
template class ColorChartControl<model::PickedColor>;
template class ColorChartControl<model::Color>;

}  // namespace orvel
