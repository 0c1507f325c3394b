/*
 * Shows one child through a viewport and moves it along one axis by drag, fling, wheel or
 * automatic scrolling near an edge. Layout comes first: measure lets the child exceed the
 * viewport, then arrange derives the scroll ranges and turns the offset into the child's position.
 * Input and tick change only the offset and mode in `state`, clamp the offset against those ranges
 * and ask for placement, so no new layout is needed to scroll. Lengths and speeds are held in
 * 1/256 px, with 64-bit sums clamped back to 32 bits.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "base/rounding.h"
#include "toolkit/layout.h"
#include "toolkit/painter.h"
#include "toolkit/scroll_container.h"

namespace orvel {
namespace {

constexpr std::int32_t kMaxFling = 3000 * 256;   // 1/256 px/s
constexpr std::int64_t kDeceleration = 10000;     // px/s², applied per 1/256 s
constexpr std::int32_t kStopBelow = 10 * 256;     // 1/256 px/s
constexpr std::int32_t kWheelStep = 40;           // px per wheel unit
constexpr std::int32_t kEdgeZone = 80 * 256;
constexpr std::int32_t kEdgeSpeed = 400;          // px/s at the very edge

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Asks for placement and painting but not layout, because scrolling changes no sizes. Flags may be
// null, in which case nothing is requested.
void mark_moved(const NodeContext& context) {
  if (LayerFlags* f = context.event.flags) {
    f->needs_placement = true;
    f->needs_paint = true;
    f->needs_render = true;
  }
}

}  // namespace

std::optional<WidgetOptions> ScrollContainer::options(AppDelegate*) const {
  WidgetOptions o;
  o.tick_interval = TickInterval::every_frame();
  o.paints = 0;
  o.paints_children = 1;
  o.standalone_paint = 0;
  o.pointer_mode = 2;
  return o;
}

void ScrollContainer::take_state(AnyMut previous) {
  // Carries offset, mode and speed over from the previous widget. State of another type is
  // ignored, and the ranges are refreshed by the next arrange.
  if (const ScrollState* s = previous.get<ScrollState>()) state = *s;
}

void ScrollContainer::clamp_offsets() {
  // Layout keeps the ranges non-negative; anything else is a broken invariant.
  if (state.range_x < 0 || state.range_y < 0) fatal("negative scroll range");
  auto clamp = [&](std::int32_t& offset, std::int32_t range) {
    // With a range of 600 the offset runs from -600 to 0, or from 0 to 600 when reversed. Zero is
    // the resting position in both cases: the start of the content, or its end when reversed.
    offset = reversed ? std::clamp(offset, 0, range) : std::clamp(offset, -range, 0);
  };
  clamp(state.offset_x, state.range_x);
  clamp(state.offset_y, state.range_y);
}

void ScrollContainer::measure(LayoutContext& context, int axis, bool stretch) {
  Node& node = context.node;
  const bool along = axis == (vertical ? 1 : 0);
  if (node.children.empty()) {
    if (!stretch) node.size[axis] = node.measured_min[axis] = 0;
    return;
  }
  Node& child = node.children.front();
  const std::int32_t p = std::max(child_preferred(child, context, axis), child.size[axis]);
  if (!stretch) {
    const std::int32_t m = child_minimum(child, context, axis);
    // Along the scroll axis the container claims no size of its own, so a parent can make it
    // smaller than its content. Across it, the child's size is passed on.
    node.size[axis] = along ? 0 : std::max(p, m);
    node.measured_min[axis] = along ? 0 : m;
    return;
  }
  const std::int32_t a = node.size[axis];
  if (along) {
    // The child keeps its preferred length even beyond the viewport; that excess is what can be
    // scrolled. A growing child is at least as long as the viewport.
    if (p >= 1) child.size[axis] = p;
    if (child.fill[axis]) child.size[axis] = std::max(child.size[axis], a);
  } else if (child.fill[axis]) {
    child.size[axis] = a;
  } else if (p >= 1) {
    child.size[axis] = std::max(a, p);
  }
}

void ScrollContainer::arrange(LayoutContext& context) {
  Node& node = context.node;
  if (node.children.empty()) {
    state.range_x = state.range_y = 0;
    clamp_offsets();
    return;
  }
  Node& child = node.children.front();
  // A 1000 px child in a 400 px viewport gives a range of 600 px; a child that fits gives 0. The
  // ranges must be set before clamp_offsets, which pulls in an offset left over from longer
  // content.
  state.range_x = clamp32(std::max<std::int64_t>(0, std::int64_t{child.size[0]} - node.size[0]));
  state.range_y = clamp32(std::max<std::int64_t>(0, std::int64_t{child.size[1]} - node.size[1]));
  clamp_offsets();
  const int axis = vertical ? 1 : 0;
  const std::int32_t off = vertical ? state.offset_y : state.offset_x;
  child.offset = {0, 0};
  // Reversed content is anchored at its end: with 400 and 1000 px, offset 0 places the child at
  // -600.
  child.offset[axis] =
      reversed ? clamp32(std::int64_t{node.size[axis]} + off - child.size[axis]) : off;
}

std::int32_t ScrollContainer::auto_scroll_speed(std::int32_t e, std::int32_t length) {
  const std::int64_t half = length / 2;
  // Less than one pixel per half leaves no usable edge zone, and the check also keeps `z` from
  // being zero in the ramp's division.
  if (half < 256) return 0;
  // In a short viewport the two zones shrink to meet in the middle instead of overlapping.
  const std::int64_t z = std::min<std::int64_t>(half, kEdgeZone);
  auto ramp = [&](std::int64_t depth) { return std::clamp<std::int64_t>(depth * 256 / z, 0, 256); };
  // The speed, in 1/256 px/s, grows with depth into the zone. At 40 px from the start of a 400 px
  // viewport the ramp is 128, giving 51200, or 200 px/s. A pointer outside the viewport gets the
  // full 400 px/s.
  if (e < z) return static_cast<std::int32_t>(kEdgeSpeed * ramp(z - e));
  if (e > length - z) return static_cast<std::int32_t>(-kEdgeSpeed * ramp(e - (length - z)));
  return 0;
}

std::int32_t ScrollContainer::fade(std::int32_t hidden, std::int32_t fade_length) {
  if (fade_length <= 0) return 0;
  const std::int64_t f =
      std::clamp<std::int64_t>(std::int64_t{hidden} * 256 / fade_length, 0, 256);
  // Never longer than what is hidden, so the fade grows in smoothly: with 5 px hidden and a 20 px
  // fade, f is 64 and the result is 5 px.
  return static_cast<std::int32_t>(f * fade_length / 256);
}

bool ScrollContainer::can_move(std::int32_t speed) const {
  const std::int32_t off = vertical ? state.offset_y : state.offset_x;
  // A positive speed raises the offset, so the upper limit counts: `range()` when reversed,
  // otherwise 0.
  if (speed > 0) return reversed ? off < range() : off < 0;
  if (speed < 0) return reversed ? off > 0 : off > -range();
  return false;
}

void ScrollContainer::tick(const NodeContext& context, Duration elapsed) {
  // Time in 1/256 s: a 16 ms frame is 4.096, rounded to 4.
  const std::int64_t c = round_to<std::int64_t>(elapsed.as_secs_f64() * 256.0);
  if (c == 0) {
    // No time passed: nothing moved and nothing stopped, but a moving offset still needs the
    // next frame (a tick alone asks for none).
    if ((state.mode == ScrollState::kFlinging || state.mode == ScrollState::kAutoScroll) && context.event.flags)
      context.event.flags->needs_render = true;
    return;
  }
  if (state.mode == ScrollState::kFlinging) {
    const std::int32_t v = state.velocity_or_x;
    if (std::abs(std::int64_t{v}) < kStopBelow) {
      state.mode = ScrollState::kIdle;
      return;
    }
    // At 1000 px/s (256000) and c = 4 this moves 4000, or 15.6 px.
    offset() = clamp32(std::int64_t{offset()} + std::int64_t{v} * c / 256);
    clamp_offsets();
    const std::int64_t slow = c * kDeceleration;
    // For c = 4 the speed drops by 40000, so 256000 becomes 216000. The bound at 0 keeps braking
    // from reversing the motion. A fling that hits the end of the range still runs until its speed
    // has decayed.
    state.velocity_or_x = v > 0 ? clamp32(std::max<std::int64_t>(0, v - slow))
                                : clamp32(std::min<std::int64_t>(0, v + slow));
    mark_moved(context);
  } else if (state.mode == ScrollState::kAutoScroll) {
    // velocity_or_x holds the pointer's x in this mode and the fling speed in the other, so `mode`
    // must be checked before it is read.
    const std::int32_t e = vertical ? state.pointer_y : state.velocity_or_x;
    const std::int32_t length = vertical ? context.frame.height : context.frame.width;
    const std::int32_t s = auto_scroll_speed(e, length);
    const std::int32_t before = offset();
    offset() = clamp32(std::int64_t{offset()} + std::int64_t{s} * c / 256);
    clamp_offsets();
    // No movement means the pointer left the edge zones or the range is used up. The smallest
    // nonzero speed, 400, still moves the offset by 1 at c = 1, so rounding does not end the
    // scroll early.
    if (offset() == before) {
      state.mode = ScrollState::kIdle;
    } else {
      mark_moved(context);
    }
  }
}

std::uint8_t ScrollContainer::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  const TrackContact& contact = event.contact;
  if (auto_scrolling()) {
    if (event.phase == 3 || event.cancelled) {
      state.mode = ScrollState::kIdle;
      return pointer_result::kPass;
    }
    // Only the position is stored here; tick does the moving, so scrolling goes on while the
    // pointer rests.
    state.velocity_or_x = round_to<std::int32_t>(event.x * 256.0f);
    state.pointer_y = round_to<std::int32_t>(event.y * 256.0f);
    const std::int32_t e = vertical ? state.pointer_y : state.velocity_or_x;
    const std::int32_t length = vertical ? context.frame.height : context.frame.width;
    state.mode = can_move(auto_scroll_speed(e, length)) ? ScrollState::kAutoScroll : ScrollState::kIdle;
    // Passes the event on, so that the widget running the drag still sees it.
    return pointer_result::kPass;
  }
  const bool along_y = vertical != 0;
  auto along = [&](const TrackSample& s) { return along_y ? s.y : s.x; };
  if (event.capture_state != 1) {
    if (!contact.start) return pointer_result::kPass;
    // Until the travel along the scroll axis exceeds the threshold the press belongs to others, so
    // clicks on children keep working.
    if (std::abs(along(contact.current) - along(*contact.start)) <= drag_threshold(contact.track_id))
      return pointer_result::kPass;
    state.pointer_id = event.index;
    state.mode = ScrollState::kDragging;
    mark_moved(context);
    return pointer_result::kClaim;
  }
  if (event.phase == 1) {
    if (!contact.previous) return pointer_result::kPass;
    if (state.mode == ScrollState::kDragging) {
      const float delta = along(contact.current) - along(*contact.previous);
      offset() = clamp32(std::int64_t{offset()} + round_to<std::int32_t>(delta * 256.0f));
      clamp_offsets();
    }
  } else if (event.phase == 3) {
    float v = 0;
    // Without an input source the speed stays 0, and the next tick that sees time pass ends the
    // fling at once.
    if (context.event.input) v = track_velocity(contact, context.event.input->now())[along_y ? 1 : 0];
    v = std::clamp(v, -3000.0f, 3000.0f);
    state.velocity_or_x = std::clamp(round_to<std::int32_t>(v * 256.0f), -kMaxFling, kMaxFling);
    state.mode = ScrollState::kFlinging;
  }
  mark_moved(context);
  return pointer_result::kHandled;
}

bool ScrollContainer::handle_wheel(const NodeContext& context, const WheelInput& event) {
  const float delta = vertical ? event.delta_y : event.delta_x;
  if (event.delta_kind > 1 || delta == 0.0f) return true;
  // One wheel unit is 40 px, or 10240.
  const std::int32_t step = round_to<std::int32_t>(delta * kWheelStep * 256.0f);
  const std::int32_t before = offset();
  offset() = clamp32(reversed ? std::int64_t{before} - step : std::int64_t{before} + step);
  clamp_offsets();
  if (offset() != before) mark_moved(context);
  // True in every case, also when the offset was already at its limit.
  return true;
}

std::optional<NodeClip> ScrollContainer::child_clip(Painter& painter) {
  const Node* node = painter.node;
  if (!node || node->children.empty()) return std::nullopt;
  const Node& child = node->children.front();
  const std::int32_t w = node->size[0], h = node->size[1];
  const std::int64_t cx = std::int64_t{child.position[0]} - node->position[0];
  const std::int64_t cy = std::int64_t{child.position[1]} - node->position[1];
  // A child that lies wholly inside the viewport needs neither clip nor fades.
  if (cx >= 0 && cy >= 0 && cx + child.size[0] <= w && cy + child.size[1] <= h) return std::nullopt;
  const std::int32_t off = vertical ? state.offset_y : state.offset_x;
  const std::int32_t r = range();
  // The lengths hidden before and after the viewport; together they make up the range. With a
  // range of 600 and an offset of -200, 200 are hidden before and 400 after.
  const std::int32_t before = reversed ? clamp32(std::int64_t{r} - off) : clamp32(-std::int64_t{off});
  const std::int32_t after = reversed ? off : clamp32(std::int64_t{r} + off);
  NodeClip clip{0, 0, w, h, {}};
  // Fades: right, left, bottom, top.
  if (vertical) {
    clip.fades[3] = fade(before, fade_length);
    clip.fades[2] = fade(after, fade_length);
  } else {
    clip.fades[1] = fade(before, fade_length);
    clip.fades[0] = fade(after, fade_length);
  }
  return clip;
}

}  // namespace orvel
