#pragma once
// Edits a `ResponseCurve` in a box: the curve plotted over [0, 1], its four handles (start,
// two controls, end) dragged with the pointer, and a double tap that straightens it.
#include <cstdint>
#include <optional>

#include "base/response_curve.h"
#include "toolkit/property.h"
#include "toolkit/theme.h"
#include "toolkit/toggle.h"
#include "toolkit/widget.h"

namespace orvel {

class CurveEditor : public WidgetOf<CurveEditor> {
 public:
  // Kept across rebuilds: the handle being dragged (0 start, 1 and 2 controls, 3 end).
  struct Drag {
    std::uint64_t active = 0;
    std::uint64_t handle = 0;
  };

  static constexpr float kInset = 8.0f;         // px between the node's edge and the plot
  static constexpr float kGrabRadius = 12.0f;   // px
  static constexpr std::int32_t kMinSide = 80 * 256;

  PropertyBinding<ResponseCurve> binding;
  Drag drag;
  Property<ResponseCurve> property;
  TextBoxStyle style;  // `box` behind, `active_box` fills the handles
  ColorRef curve_color = ColorRef::text(0);

  // Handle i's place in a node of w × h px, px from its top-left corner.
  std::array<float, 2> handle_position(std::uint64_t handle, float w, float h) const;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&drag); }
  void take_state(AnyMut previous) override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override;
  void paint(Painter& painter, std::uint8_t mode) override;
};

}  // namespace orvel
