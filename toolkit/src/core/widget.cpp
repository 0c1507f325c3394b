#include "toolkit/widget.h"

#include <limits>

#include "base/fatal.h"
#include "toolkit/layout.h"

namespace orvel {

void NodeContext::emit(FrameOutput output) const {
  FlushContext flush = event.flush;
  flush.layer_id = address.layer;
  flush.origin = frame;
  flush_frame_output(flush, std::move(output));
}

void Widget::notify(const NodeContext&, AnyRef) {}
FrameOutput Widget::handle_node_message(const Message&) { return {}; }
std::optional<std::vector<Node>> Widget::build_children(AppDelegate*, const NodeAddress&) {
  return std::nullopt;
}
std::optional<AnyMut> Widget::as_any() { return std::nullopt; }
void Widget::take_state(AnyMut) {}
std::int32_t Widget::min_size(const LayoutContext&, int) const { return 0; }
std::int32_t Widget::preferred_size(const LayoutContext&, int) const { return 0; }
void Widget::measure(LayoutContext& context, int axis, bool stretch) {
  layout_children_along_axis(0, axis, stretch, context);
}
void Widget::arrange(LayoutContext& context) { align_children(context.node); }
void Widget::tick(const NodeContext&, Duration) {}
std::uint8_t Widget::handle_pointer(const NodeContext&, const PointerEvent&) { return 0; }
bool Widget::intercepts_point(std::int32_t, std::int32_t, const LayoutRecord&) const {
  return false;
}
std::uint8_t Widget::handle_track_event(const NodeContext&, const TrackEvent&) { return 0; }
bool Widget::handle_wheel(const NodeContext&, const WheelInput&) { return false; }
bool Widget::handle_positioned_event(const NodeContext&, const PositionedInput&) { return false; }
bool Widget::handle_shortcut(const NodeContext&, const ShortcutInput&) { return false; }
std::uint8_t Widget::handle_focused_input(const NodeContext&, FocusedInput) { return 0; }
void Widget::handle_hover(const NodeContext&, const HoverInput&) {}
void Widget::on_focus_gained(const NodeContext&) {}
void Widget::on_focus_lost(const NodeContext&) {}
std::uint8_t Widget::cursor_kind() const { return 0; }
std::uint8_t Widget::frame_hook(const NodeContext&) { return 0; }
void Widget::paint(Painter&, std::uint8_t) {}
void Widget::paint_after_children(Painter&, std::uint8_t) {}
void Widget::paint_overlay(Painter&) {}
std::optional<NodeClip> Widget::child_clip(Painter&) { return std::nullopt; }

bool advance_tick(Node& node, Duration elapsed) {
  const TickInterval interval = node.options.tick_interval;
  if (interval.is_never()) return false;
  if (interval.is_every_frame()) return true;
  Duration sum;
  std::uint64_t nanos = std::uint64_t{node.tick_elapsed.nanos} + elapsed.nanos;
  std::uint64_t carry = nanos / Duration::kNanosPerSec;
  if (__builtin_add_overflow(node.tick_elapsed.secs, elapsed.secs, &sum.secs) ||
      __builtin_add_overflow(sum.secs, carry, &sum.secs))
    fatal("overflow when adding durations");
  sum.nanos = static_cast<std::uint32_t>(nanos % Duration::kNanosPerSec);
  if (sum < interval.duration()) {
    node.tick_elapsed = sum;
    return false;
  }
  node.tick_elapsed = Duration{};
  return true;
}

}  // namespace orvel
