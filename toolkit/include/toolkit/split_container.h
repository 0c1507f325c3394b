#pragma once
// Two children side by side (or one above the other) with a gap between them and a
// boundary the user drags. The first child's share is a ratio the container edits as a
// float property: a drag begins, changes and commits it through the binding. With one
// child the container shows it over its whole area and does nothing else.
#include <cstdint>
#include <optional>

#include "toolkit/layout.h"
#include "toolkit/property.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

class SplitContainer : public WidgetOf<SplitContainer> {
 public:
  // Kept across rebuilds.
  struct DragState {
    float drag_start_ratio = 0;
    std::uint32_t child_count = 0;  // children at the last arrange
  };

  PropertyBinding<float> binding;
  std::optional<Property<float>> property;  // absent: the boundary moves, nothing is reported
  std::optional<SizeRef> gap = SizeRef{0, 0x100};  // in spacing units
  DragState drag_state;
  BoxStyleRef divider_style = BoxStyleRef::surface(2);
  float ratio = 0.5f;                  // the first child's share
  std::int32_t divider_thickness = 0;  // 1/256 px; 0 paints no bar
  std::int32_t grab_margin = 0;        // 1/256 px, added to the thickness for the grab band
  float min_ratio = 0.2f;              // either child's smallest share; above 0.5 is invalid
  std::uint8_t vertical = 0;           // 1: one above the other

  // The ratio in [min_ratio, 1 − min_ratio]. A ratio that is not finite (it may come from a
  // document) counts as 0.5. Stops the program when min_ratio > 1 − min_ratio or is NaN.
  float effective_ratio() const;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&drag_state); }
  void take_state(AnyMut previous) override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void arrange(LayoutContext& context) override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  bool intercepts_point(std::int32_t x, std::int32_t y, const LayoutRecord& frame) const override;
  std::uint8_t cursor_kind() const override;
  void paint_after_children(Painter& painter, std::uint8_t mode) override;

 private:
  int axis() const { return vertical ? 1 : 0; }
  // Whether a position along the split axis (1/256 px from the node's start) lies in the
  // grab band of a container of length L.
  bool in_grab_band(std::int64_t position, std::int64_t length) const;
  void report_phase(const NodeContext& context, const std::optional<PropertyCallback<float>>& callback);

  std::int32_t resolved_gap_ = 0;  // the gap of the last layout, for events and painting
};

}  // namespace orvel
