/*
 * Divides its length between two children by a ratio and lets the user drag the divider between
 * them. measure resolves the gap and sizes the children, and arrange places them and records the
 * child count. Hit testing relies on both values, so it works only after a layout pass. A drag
 * changes `ratio`, asks for a new layout and reports the value through the bound property;
 * `drag_state` carries the starting ratio over to a rebuilt widget.
 */
#include "toolkit/split_container.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "base/rounding.h"
#include "toolkit/painter.h"

namespace orvel {
namespace {

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The ratio in 1/256 steps, as the integer layout uses it.
std::int64_t ratio_steps(float r) { return round_to<std::int64_t>(static_cast<double>(r) * 256.0); }

float clamp_ratio(float v, float min_ratio) {
  const float lo = min_ratio, hi = 1.0f - min_ratio;
  // A min_ratio of 0.2 allows 0.2 to 0.8. Anything above 0.5 leaves no valid range and is fatal;
  // writing the test as a negation catches NaN as well.
  if (!(lo <= hi)) fatal(fmt::format("min > max, or either was NaN. min = {}, max = {}", lo, hi));
  return std::clamp(v, lo, hi);
}

// A ratio from a document may be anything; what is not finite counts as an even split.
float finite_ratio(float r) { return std::isfinite(r) ? r : 0.5f; }

// Unlike plain scrolling, a new ratio changes the children's sizes, so layout has to run again.
void mark_relayout(const NodeContext& context) {
  if (LayerFlags* flags = context.event.flags) {
    flags->needs_layout = true;
    flags->needs_placement = true;
    flags->needs_paint = true;
    flags->needs_render = true;
  }
}

}  // namespace

// finite_ratio has to run first: std::clamp would return a NaN unchanged, as its comparisons are
// all false.
float SplitContainer::effective_ratio() const { return clamp_ratio(finite_ratio(ratio), min_ratio); }

std::optional<WidgetOptions> SplitContainer::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  o.paints_children = 1;
  o.standalone_paint = 0;
  o.pointer_mode = 1;
  return o;
}

void SplitContainer::take_state(AnyMut previous) {
  if (const DragState* state = previous.get<DragState>()) drag_state = *state;
}

void SplitContainer::measure(LayoutContext& context, int measured_axis, bool stretch) {
  Node& node = context.node;
  // Kept for arrange and in_grab_band, which do not resolve the gap themselves.
  resolved_gap_ = resolve_size(gap, context.spacing_unit);
  if (node.children.size() < 2 || measured_axis != axis()) {
    if (node.children.size() < 2 || !stretch) {
      layout_children_along_axis(0, measured_axis, stretch, context);
      return;
    }
    // Across the split: a child that grows takes the whole length, the other keeps its size.
    for (std::size_t i = 0; i < 2; ++i)
      if (node.children[i].fill[measured_axis]) node.children[i].size[measured_axis] = node.size[measured_axis];
    return;
  }
  const std::int64_t g = resolved_gap_;
  Node& first = node.children[0];
  Node& second = node.children[1];
  if (!stretch) {
    node.size[measured_axis] = clamp32(std::int64_t{child_minimum(first, context, measured_axis)} + g +
                                       child_minimum(second, context, measured_axis));
    node.measured_min[measured_axis] = clamp32(std::int64_t{child_preferred(first, context, measured_axis)} + g +
                                               child_preferred(second, context, measured_axis));
    return;
  }
  const float r = effective_ratio();
  const std::int64_t available = std::int64_t{node.size[measured_axis]} - g;
  // When the gap uses up the whole length both children get 0 instead of a negative size.
  if (available <= 0) {
    first.size[measured_axis] = 0;
    second.size[measured_axis] = 0;
    return;
  }
  // The second child takes the remainder, so rounding loses nothing. For 800 px, an 8 px gap and
  // ratio 0.25, 792 px are shared out as 198 and 594.
  const std::int64_t k = available * ratio_steps(r) / 256;
  first.size[measured_axis] = clamp32(k);
  second.size[measured_axis] = clamp32(available - k);
}

void SplitContainer::arrange(LayoutContext& context) {
  Node& node = context.node;
  // Stored because the pointer code has no node to count children on.
  drag_state.child_count = static_cast<std::uint32_t>(std::min<std::size_t>(node.children.size(), UINT32_MAX));
  if (node.children.size() < 2) {
    for (Node& child : node.children) child.offset = {0, 0};
    return;
  }
  const int along = axis(), across = 1 - along;
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    Node& child = node.children[i];
    child.offset[along] = i == 0 ? 0 : clamp32(std::int64_t{node.children[0].size[along]} + resolved_gap_);
    // Centred across the split; a child larger than the node sticks out equally on both sides.
    child.offset[across] = clamp32((std::int64_t{node.size[across]} - child.size[across]) / 2);
  }
}

bool SplitContainer::in_grab_band(std::int64_t position, std::int64_t length) const {
  // The full width of the band, half on each side of the divider's centre: 10 px reaches 5 px
  // either way.
  const std::int64_t w = std::int64_t{divider_thickness} + grab_margin;
  if (length <= 0 || w <= 0 || drag_state.child_count < 2) return false;
  const std::int64_t g = resolved_gap_;
  // Doubled so that the half width stays exact.
  const std::int64_t c2 = g + 2 * (ratio_steps(effective_ratio()) * (length - g) / 256);
  return c2 - w <= 2 * position && 2 * position <= c2 + w;
}

bool SplitContainer::intercepts_point(std::int32_t x, std::int32_t y, const LayoutRecord& frame) const {
  // The point and the frame share one coordinate space, while the band is measured from the node's
  // own start.
  const std::int64_t position = vertical ? std::int64_t{y} - frame.y : std::int64_t{x} - frame.x;
  return in_grab_band(position, vertical ? frame.height : frame.width);
}

std::uint8_t SplitContainer::cursor_kind() const { return vertical ? 5 : 4; }

void SplitContainer::report_phase(const NodeContext& context, const std::optional<PropertyCallback<float>>& callback) {
  if (!property) return;
  // The property may have tighter bounds than min_ratio. Only its value is adjusted, and `ratio`
  // keeps what the layout uses.
  const float bounded = clamp_to_bounds(*property, ratio);
  if (bounded != property->value) property->value = bounded;
  report(context, binding, callback, *property);
}

std::uint8_t SplitContainer::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  // A cancelled copy follows our own claim; the drag has begun already.
  if (drag_state.child_count < 2 || event.cancelled) return pointer_result::kPass;
  const bool along_y = vertical != 0;
  const float travel = event.contact.start
                           ? (along_y ? event.contact.current.y - event.contact.start->y
                                      : event.contact.current.x - event.contact.start->x)
                           : 0.0f;
  const std::int64_t length = along_y ? context.frame.height : context.frame.width;
  if (event.capture_state != 1) {
    // In 1/256 px for the band test, whereas `travel` stays in pixels.
    const std::int64_t position = round_to<std::int64_t>((along_y ? event.y : event.x) * 256.0);
    if (!in_grab_band(position, length) || !(std::fabs(travel) > drag_threshold(event.contact.track_id)))
      return pointer_result::kPass;
    ratio = finite_ratio(ratio);
    // Remembered before the claim, because later moves are computed from this value.
    drag_state.drag_start_ratio = ratio;
    report_phase(context, binding.on_begin);
    return pointer_result::kClaim;
  }
  if (event.phase == 1) {
    if (length > 0) {
      // Uses the whole travel since the press rather than steps between events, so rounding does
      // not add up. 80 px over an 800 px length moves a start of 0.25 to 0.35.
      ratio = clamp_ratio(travel / (static_cast<float>(length) / 256.0f) + drag_state.drag_start_ratio, min_ratio);
      mark_relayout(context);
      report_phase(context, binding.on_change);
    }
    return pointer_result::kStop;
  }
  if (event.phase == 3) {
    mark_relayout(context);
    // Commits the value as the last change left it; the release itself does not move the divider.
    if (property && binding.on_commit) report(context, binding, binding.on_commit, *property);
    return pointer_result::kStop;
  }
  return pointer_result::kStop;
}

void SplitContainer::paint_after_children(Painter& painter, std::uint8_t) {
  if (!painter.theme || !painter.node || painter.node->children.size() < 2 || divider_thickness <= 0) return;
  const std::int64_t t = divider_thickness;
  const std::int32_t W = painter.node_frame.width, H = painter.node_frame.height;
  const std::int64_t length = vertical ? H : W;
  // With a thickness equal to the gap this is the first child's size, so the divider fills the gap
  // exactly: 198 px in the 800 px example.
  const std::int32_t at = clamp32(ratio_steps(effective_ratio()) * (length - t) / 256);
  const BoxStyle style = painter.theme->box_style(divider_style, 0);
  if (vertical)
    painter.push_box(0, at, W, divider_thickness, style);
  else
    painter.push_box(at, 0, divider_thickness, H, style);
}

}  // namespace orvel
