#pragma once
// Number fields edited with the pointer. A drag field moves its value by the pointer's
// travel from the press (0.1 per px for integers, 0.01 for floats) and opens the numeric
// keypad on a double tap; a slider sets its value from the pointer's place on the bar.
// Like every property widget they report edits through their binding and never write the
// value back.
#include <cstdint>
#include <optional>

#include "toolkit/property.h"
#include "toolkit/theme.h"
#include "toolkit/toggle.h"
#include "toolkit/widget.h"

namespace orvel {

// What a drag field keeps from frame to frame: the hold word (while it is not 0, moves do
// not change the value) and the value at the start of the current drag.
template <class T>
struct DragState {
  std::uint64_t hold = 0;
  T start_value{};
};

// The field over a 32-bit integer, unsigned or signed. Values are shown in their own
// signedness, and the drag is summed in 64 bits, so the ends of either range neither wrap
// nor overflow.
template <class T>
class IntDragProperty : public WidgetOf<IntDragProperty<T>> {
  static_assert(std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>);

 public:
  PropertyBinding<T> binding;
  Property<T> property;
  TextBoxStyle style;  // `active_box` is not used
  DragState<T> drag_state;
  bool vertical_extent = true;  // the height (else the width) must be positive for an edit

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&drag_state); }
  void take_state(AnyMut previous) override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override;
  std::uint8_t cursor_kind() const override { return 4; }
  void paint(Painter& painter, std::uint8_t mode) override;
};

extern template class IntDragProperty<std::uint32_t>;
extern template class IntDragProperty<std::int32_t>;

// The field over a 32-bit float, painted as a ruler whose ticks move with the value.
class FloatDragProperty : public WidgetOf<FloatDragProperty> {
 public:
  PropertyBinding<float> binding;
  Property<float> property;
  TextBoxStyle style;  // `active_box` is not used
  DragState<float> drag_state;
  bool vertical = false;  // measured along y, upwards increasing
  bool keypad_on_double_tap = false;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&drag_state); }
  void take_state(AnyMut previous) override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override;
  std::uint8_t cursor_kind() const override { return 4; }
  void paint(Painter& painter, std::uint8_t mode) override;
};

// A float bar filled from the left (or the bottom) to where the value lies between the
// property's bounds, with the value printed in its middle.
class PropertySlider : public WidgetOf<PropertySlider> {
 public:
  PropertyBinding<float> binding;
  Property<float> property;
  BoxStyleRef track_style = BoxStyleRef::surface(0);
  BoxStyleRef fill_style = BoxStyleRef::surface(2);
  std::optional<SizeRef> padding = SizeRef{0, 0x100};
  ColorRef text_color = ColorRef::text(0);
  std::uint8_t font_index = 0;
  std::uint64_t drag_state = 0;  // hold word: while not 0, moves keep the value
  bool vertical = false;

  // The value at a point of the widget (px from its top-left corner); unchanged unless
  // both bounds are present.
  float value_at(float x, float y, float width, float height) const;
  // The filled share of the bar in 1/256 steps.
  std::int32_t fill_steps() const;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&drag_state); }
  void take_state(AnyMut previous) override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override;
  std::uint8_t cursor_kind() const override { return vertical ? 5 : 4; }
  void paint(Painter& painter, std::uint8_t mode) override;
};

// Standard slider callbacks: a `PropertyMessage` of the value with the phase's tag.
std::unique_ptr<Message> tracked_value_edit_begin(const Property<float>& property);
std::unique_ptr<Message> tracked_value_edit_change(const Property<float>& property);
std::unique_ptr<Message> tracked_value_edit_end(const Property<float>& property);

}  // namespace orvel
