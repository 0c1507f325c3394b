/*
 * Edits one channel of a colour with a horizontal slider. A pointer position becomes a value from
 * 0 to 1, color_with_channel turns that into a new colour, and the slider stores it in its
 * property and reports begin, change and commit to its binding. Painting reads the same property
 * back to place the knob. The templates are defined here, so a further colour type needs its own
 * instantiation at the end.
 */
#include <algorithm>
#include <cmath>

#include "color_widget_support.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"
#include "ui/color_widgets.h"

namespace orvel {
namespace {

template <class V>
ColorTriple channel_rgb(const V& color) {
  const model::Color c = ColorForm<V>::rgba(color);
  // The colour parts are stored multiplied by alpha, so they are divided back: red 0.25 at alpha
  // 0.5 gives 0.5. At alpha 0 there is nothing to divide by, and the hsv form supplies the colour
  // instead.
  if (c.a > 0.0f) return {c.r / c.a, c.g / c.a, c.b / c.a};
  const ColorTriple hsv = ColorForm<V>::hsv(color);
  return hsv_to_rgb(wrap_hue(hsv[0]), std::clamp(hsv[1], 0.0f, 1.0f), std::clamp(hsv[2], 0.0f, 1.0f));
}

}  // namespace

template <class V>
float color_channel_value(const V& color, ColorChannel channel) {
  const ColorTriple hsv = ColorForm<V>::hsv(color);
  switch (channel) {
    case ColorChannel::Hue: return hsv[0];
    case ColorChannel::Saturation: return hsv[1];
    case ColorChannel::Value: return hsv[2];
    case ColorChannel::Lightness: return ColorForm<V>::okhsl(color)[2];
    case ColorChannel::Red: return channel_rgb(color)[0];
    case ColorChannel::Green: return channel_rgb(color)[1];
    case ColorChannel::Blue: return channel_rgb(color)[2];
    case ColorChannel::Alpha: return ColorForm<V>::rgba(color).a;
  }
  return 0.0f;
}

template <class V>
std::optional<V> color_with_channel(const V& color, ColorChannel channel, float t) {
  using Form = ColorForm<V>;
  // An empty result means "no change". The test is exact, so even the smallest difference counts
  // as an edit.
  if (t == color_channel_value(color, channel)) return std::nullopt;
  ColorTriple hsv = Form::hsv(color);
  const float alpha = Form::rgba(color).a;
  switch (channel) {
    case ColorChannel::Hue:
    case ColorChannel::Saturation:
    case ColorChannel::Value:
      // The enumerator is the index, so hue, saturation and value must stay 0, 1 and 2.
      hsv[static_cast<std::size_t>(channel)] = t;
      return Form::from_hsv(hsv[0], hsv[1], hsv[2], alpha);
    case ColorChannel::Alpha: return Form::from_hsv(hsv[0], hsv[1], hsv[2], t);
    case ColorChannel::Red:
    case ColorChannel::Green:
    case ColorChannel::Blue: {
      ColorTriple rgb = channel_rgb(color);
      // Counts from Red, so red, green and blue must follow each other in the enum: green gives
      // index 1.
      rgb[static_cast<std::size_t>(channel) - static_cast<std::size_t>(ColorChannel::Red)] = t;
      // Clamps all three parts, because the division by alpha can push an untouched one slightly
      // above 1.
      for (float& v : rgb) v = std::clamp(v, 0.0f, 1.0f);
      const ColorTriple next = rgb_to_hsv(rgb[0], rgb[1], rgb[2]);
      return Form::from_hsv(next[0], next[1], next[2], alpha);
    }
    case ColorChannel::Lightness: {
      const ColorTriple hsl = Form::okhsl(color);
      return Form::from_okhsl(hsl[0], hsl[1], t, alpha);
    }
  }
  return std::nullopt;
}

template <class V>
std::optional<WidgetOptions> ColorChannelSlider<V>::options(AppDelegate*) const {
  return WidgetOptions::painted_pointer_target();
}

template <class V>
bool ColorChannelSlider<V>::set_from(float x, float width) {
  // Written as a negated test so that a NaN width is refused along with zero and negative ones.
  // The clamp below holds a drag beyond the ends: x 150 on a width of 100 gives 1.
  if (!(width > 0.0f)) return false;
  auto next = color_with_channel(property.value, channel, std::clamp(x / width, 0.0f, 1.0f));
  if (!next) return false;
  property.value = *next;
  return true;
}

template <class V>
std::uint8_t ColorChannelSlider<V>::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (event.cancelled) return pointer_result::kPass;
  // Frame sizes are in 1/256 px, so a width of 25600 becomes 100, the unit of event.x.
  const float w = static_cast<float>(context.frame.width) / 256.0f;
  if (event.capture_state != 1) {
    // A release the slider never took as a drag is a click: it sets the channel there however
    // long the press was held (a late frame makes a quick click look held).
    if (event.phase == 3) {
      if (set_from(event.x, w)) {
        // A click has no drag in between, so begin and commit go out together with the same new
        // value.
        report(context, binding, binding.on_begin, property);
        report(context, binding, binding.on_commit, property);
        colorui::mark_repaint(context);
      }
      return pointer_result::kPass;
    }
    // The threshold is tested first, so a tiny movement leaves the property alone. If the channel
    // does not change either, the drag is not claimed and a later event may still start it.
    if (!colorui::past_threshold(event) || !set_from(event.x, w)) return pointer_result::kPass;
    report(context, binding, binding.on_begin, property);
    colorui::mark_repaint(context);
    return pointer_result::kClaim;
  }
  if (event.phase == 1) {
    if (set_from(event.x, w)) report(context, binding, binding.on_change, property);
    colorui::mark_repaint(context);
  } else if (event.phase == 3) {
    // The release position is not read; the commit carries the value of the last move.
    report(context, binding, binding.on_commit, property);
    colorui::mark_repaint(context);
  }
  return pointer_result::kPass;
}

template <class V>
void ColorChannelSlider<V>::paint(Painter& painter, std::uint8_t) {
  using Form = ColorForm<V>;
  const std::int32_t w = painter.node_frame.width, h = painter.node_frame.height;
  const ColorTriple rgb = channel_rgb(property.value);
  const ColorTriple hsv = Form::hsv(property.value);
  const std::uint32_t opaque = color_bytes(rgb[0], rgb[1], rgb[2], 1.0f);
  ColorChart track;
  // The chart kinds for the channels are two apart, starting at 8: hue 8, saturation 10, value 12.
  track.kind = static_cast<ColorChartKind>(8 + 2 * static_cast<int>(channel));
  track.color = opaque;
  track.hue = hsv[0];
  track.saturation = hsv[1];
  track.value = hsv[2];
  track.lightness = Form::okhsl(property.value)[2];
  track.radius = 512;
  painter.push_chart(0, 0, w, h, track);

  const float value = color_channel_value(property.value, channel);
  const auto steps = static_cast<std::int64_t>(std::lround(value * 256.0f));
  // Works in 1/256 steps and 64 bits so the product cannot overflow: value 0.5 gives 128 steps,
  // and a width of 25600 puts the centre at 12800, or 50 px.
  const auto centre = static_cast<std::int32_t>((std::int64_t{w} * steps) >> 8);
  ShapeStyle knob;
  knob.color_primary = opaque;
  knob.color_secondary = marker_outline_bytes({rgb[0], rgb[1], rgb[2], 1.0f});
  knob.radius = 512;
  knob.border = 512;
  // The knob is 15 px wide, so 1920 is half of its 3840 units. It stands out 2 px above and below
  // the track, and by half its width at either end.
  painter.push_shape(centre - 1920, -512, 15 * 256, h + 1024, knob);
}

template <class V>
Node build_color_slider_row(const PropertyBinding<V>& binding, const Property<V>& property, std::string_view label,
                            ColorChannel channel) {
  Node row = Node::container(0);
  row.fill = {1, 0};
  const auto spacer = [](std::int32_t w, std::int32_t h) {
    Node n;
    n.min_override = Size2{w * 256, h * 256};
    n.preferred_override = Size2{w * 256, h * 256};
    return n;
  };
  row.push_child(spacer(10, 20));
  auto text = std::make_unique<Label>(label);
  text->h_align = 1;
  Node letter(std::move(text));
  // A fixed width for the letter lets the sliders of stacked rows start at the same x.
  letter.min_override = Size2{20 * 256, 0};
  letter.preferred_override = Size2{20 * 256, 0};
  row.push_child(std::move(letter));
  auto slider = std::make_unique<ColorChannelSlider<V>>();
  slider->binding = binding;
  slider->property = property;
  slider->channel = channel;
  Node bar(std::move(slider));
  // At least 20 × 20 px, growing into the rest of the row.
  bar.min_override = Size2{20 * 256, 20 * 256};
  bar.fill = {1, 1};
  row.push_child(std::move(bar));
  row.push_child(spacer(20, 20));
  return row;
}

#define ORVEL_COLOR_SLIDER(V)                                                                                  \
  template float color_channel_value(const V&, ColorChannel);                                                  \
  template std::optional<V> color_with_channel(const V&, ColorChannel, float);                                 \
  template class ColorChannelSlider<V>;                                                                        \
  template Node build_color_slider_row(const PropertyBinding<V>&, const Property<V>&, std::string_view, ColorChannel);
ORVEL_COLOR_SLIDER(model::PickedColor)
ORVEL_COLOR_SLIDER(model::Color)
#undef ORVEL_COLOR_SLIDER

}  // namespace orvel
