#pragma once
// A one-child viewport that scrolls its child along one axis: by dragging, flinging,
// the wheel, and near its ends while an item is dragged inside it (a sort drag). While the
// child overflows it clips it and fades the edges where content is hidden. Lengths are
// 1/256 px, velocities 1/256 px per second.
#include <cstdint>
#include <memory>
#include <optional>

#include "toolkit/widget.h"

namespace orvel {

// What survives the rebuild. In a normal container the offset lies in [−range, 0] (0
// shows the child's start); in a reversed one in [0, range] (0 shows its end).
struct ScrollState {
  static constexpr std::uint32_t kIdle = 0;
  static constexpr std::uint32_t kDragging = 1;
  static constexpr std::uint32_t kFlinging = 2;
  static constexpr std::uint32_t kAutoScroll = 3;

  std::uint32_t mode = kIdle;
  std::int32_t velocity_or_x = 0;  // fling velocity, or the pointer's x while auto-scrolling
  std::int32_t pointer_y = 0;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  std::int32_t range_x = 0;  // overflow of the child, never negative
  std::int32_t range_y = 0;
  std::uint8_t pointer_id = 0;
  friend bool operator==(const ScrollState&, const ScrollState&) = default;
};

class ScrollContainer final : public WidgetOf<ScrollContainer> {
 public:
  std::uint64_t drag_hint = 0;  // non-zero while a sort drag runs inside: edge auto-scroll
  ScrollState state;
  std::shared_ptr<const bool> drag_flag;  // when set, also edge auto-scroll
  std::int32_t fade_length = 20 * 256;    // 0 or less: no fades
  std::uint8_t vertical = 1;
  std::uint8_t reversed = 0;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&state); }
  void take_state(AnyMut previous) override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void arrange(LayoutContext& context) override;
  void tick(const NodeContext& context, Duration elapsed) override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  bool handle_wheel(const NodeContext& context, const WheelInput& event) override;
  std::optional<NodeClip> child_clip(Painter& painter) override;

  // Edge auto-scroll speed for a pointer at e along a viewport of length L: 400 px/s at
  // either end, falling to 0 at 80 px (or half the viewport) inside.
  static std::int32_t auto_scroll_speed(std::int32_t e, std::int32_t length);
  // The hidden amount capped at the fade length; 0 when that length is not positive.
  static std::int32_t fade(std::int32_t hidden, std::int32_t fade_length);

 private:
  bool auto_scrolling() const { return drag_hint != 0 || (drag_flag && *drag_flag); }
  std::int32_t& offset() { return vertical ? state.offset_y : state.offset_x; }
  std::int32_t range() const { return vertical ? state.range_y : state.range_x; }
  void clamp_offsets();
  bool can_move(std::int32_t speed) const;
};

}  // namespace orvel
