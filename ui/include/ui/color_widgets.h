#pragma once
// The colour widgets: chart, channel slider, hexadecimal field, swatch and modal. Each is
// written once over the two colour forms (`model::PickedColor` and `model::Color`) and,
// like every property widget, reports edits through its binding's callbacks and never
// writes the colour back.
#include <cstdint>
#include <optional>
#include <string_view>

#include "toolkit/line_edit_controller.h"
#include "toolkit/message.h"
#include "toolkit/property.h"
#include "toolkit/widget.h"
#include "ui/color_form.h"

namespace orvel {

// Rectangles of a chart node, in 1/256 px relative to the node.
struct ColorChartGeometry {
  // Ring layout: the inner square. Other layouts: the main element (x 0) and the bar.
  std::int32_t main_x = 0, main_y = 0, main_side = 0;
  std::int32_t bar_x = 0, bar_width = 0;
  bool bar_hit(std::int32_t px, std::int32_t py) const;
  bool square_hit(std::int32_t px, std::int32_t py) const;
};
ColorChartGeometry color_chart_geometry(ColorChartLayout layout, std::int32_t width, std::int32_t height);

// The colour a pointer at (px, py) (px relative to the node) picks on the part chosen at
// (press_x, press_y), starting from `current`.
template <class V>
V color_chart_pick(ColorChartLayout layout, const V& current, std::int32_t width, std::int32_t height, float press_x,
                   float press_y, float px, float py);

template <class V>
class ColorChartControl : public WidgetOf<ColorChartControl<V>> {
 public:
  PropertyBinding<V> binding;
  Property<V> property;
  ColorChartLayout layout = ColorChartLayout::HRingSVSquare;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  void paint(Painter& painter, std::uint8_t mode) override;
};

// The channel value of the colour (straight RGB; from the hsv when alpha is 0 or less).
template <class V>
float color_channel_value(const V& color, ColorChannel channel);
// The colour with the channel set to t; none when it already has that value.
template <class V>
std::optional<V> color_with_channel(const V& color, ColorChannel channel, float t);

template <class V>
class ColorChannelSlider : public WidgetOf<ColorChannelSlider<V>> {
 public:
  PropertyBinding<V> binding;
  Property<V> property;
  ColorChannel channel = ColorChannel::Red;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  void paint(Painter& painter, std::uint8_t mode) override;

 private:
  bool set_from(float x, float width);
};

// A row: spacer, the centred letter, the slider taking the rest, spacer.
template <class V>
Node build_color_slider_row(const PropertyBinding<V>& binding, const Property<V>& property, std::string_view label,
                            ColorChannel channel);

// What the hexadecimal field keeps across builds.
template <class V>
struct HexEditState {
  LineEditController edit;
  bool pending = false;
  V pending_color{};
  V color_before_edit{};  // while pending: the value the edit started from, which Escape restores
};

template <class V>
class HexColorInput : public WidgetOf<HexColorInput<V>> {
 public:
  PropertyBinding<V> binding;
  Property<V> property;
  HexEditState<V> state;
  std::uint8_t font_index = 0;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&state); }
  void take_state(AnyMut previous) override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override;
  std::uint8_t handle_focused_input(const NodeContext& context, FocusedInput input) override;
  void on_focus_gained(const NodeContext& context) override;
  void on_focus_lost(const NodeContext& context) override;
  std::uint8_t cursor_kind() const override { return 2; }
  void paint(Painter& painter, std::uint8_t mode) override;
};

// The candidate value of a parsed colour: a picked colour gets its coordinates from the
// colour (kept from `current` when its alpha is 0); a plain colour is the colour itself.
template <class V>
V hex_candidate(const model::Color& parsed, const V& current);

// A swatch drag: the start coordinates, the dragged component's value and its zone
// (0 hue, 1 saturation, 2 value).
struct ColorDragState {
  float start_hue = 0, start_saturation = 0, start_value = 0;
  float current = 0;
  std::uint8_t zone = 0;
  bool dragging = false;
};

template <class V>
class ColorSwatch : public WidgetOf<ColorSwatch<V>> {
 public:
  PropertyBinding<V> binding;
  Property<V> property;  // the opaque colour shown
  // The colour as stored, which the modal's Cancel restores; the shown one without it.
  std::optional<V> stored;
  ColorDragState drag;
  std::uint8_t font_index = 0;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&drag); }
  void take_state(AnyMut previous) override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  std::uint8_t cursor_kind() const override { return 4; }
  void paint(Painter& painter, std::uint8_t mode) override;
};

// The colour a swatch drag gives: opaque, from the start coordinates moved in the zone.
template <class V>
V swatch_drag_color(const ColorDragState& drag, float travel_px, float* dragged_value);

// The two buttons of the colour modal: true for Cancel.
struct ColorModalDismiss : MessageOf<ColorModalDismiss> {
  explicit ColorModalDismiss(bool cancel) : cancel(cancel) {}
  bool cancel = false;
};

template <class V>
struct ColorModalState {
  Property<V> working;
  Property<V> initial;
  bool pending = false;
};

template <class V>
class ColorModal : public WidgetOf<ColorModal<V>> {
 public:
  PropertyBinding<V> binding;
  ColorModalState<V> state;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  FrameOutput handle_node_message(const Message& message) override;
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&state); }
  void take_state(AnyMut previous) override;
};

// The output opening the "color_modal" layer on a working copy of `shown`, restoring
// `initial` on Cancel.
template <class V>
FrameOutput open_color_modal(const PropertyBinding<V>& binding, const Property<V>& shown, const V& initial);

// Callbacks of the colour section: a `PropertyMessage` of the value with phase 0, 1 or 2.
template <class V>
std::unique_ptr<Message> color_edit_begin(const Property<V>& property);
template <class V>
std::unique_ptr<Message> color_edit_change(const Property<V>& property);
template <class V>
std::unique_ptr<Message> color_edit_end(const Property<V>& property);
template <class V>
PropertyBinding<V> color_edit_binding() {
  return {std::nullopt, PropertyCallback<V>(&color_edit_begin<V>), PropertyCallback<V>(&color_edit_change<V>),
          PropertyCallback<V>(&color_edit_end<V>)};
}

}  // namespace orvel
