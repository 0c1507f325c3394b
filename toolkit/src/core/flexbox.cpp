/*
 * Lays out children in one line along the main axis, with a fixed gap between them. measure runs
 * in two modes per axis: without stretch it derives the box's own size and minimum from its
 * children, and with stretch it takes the box's size as given and divides it among them. arrange
 * then places the children from the sizes that measuring left in the nodes, so it has to come
 * last.
 */
#include <algorithm>
#include <limits>

#include "base/rounding.h"
#include "toolkit/layout.h"

namespace orvel {
// With pointer_mode 0 the box is no pointer, hover or focus target itself, but hit testing still
// descends into its children.
std::optional<WidgetOptions> FlexBox::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 0;
  o.paints_children = 1;
  o.standalone_paint = 0;
  o.pointer_mode = 0;
  return o;
}

// Indexes out of range and repeats are skipped, so each child is placed at most once: for two
// children, the list 1, 1, 5, 0 gives 1, 0.
std::vector<std::size_t> FlexBox::display_order(std::size_t count) const {
  std::vector<std::size_t> out;
  if (!order) {
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = i;
    return out;
  }
  auto listed = order->borrow();
  std::vector<bool> seen(count, false);
  for (std::size_t index : *listed) {
    if (index >= count || seen[index]) continue;
    seen[index] = true;
    out.push_back(index);
  }
  return out;
}

void FlexBox::measure(LayoutContext& context, int axis, bool stretch) {
  Node& node = context.node;
  auto& children = node.children;
  const std::int64_t n = static_cast<std::int64_t>(children.size());
  const std::int64_t gap = resolve_size(spacing, context.spacing_unit);
  const std::int64_t gaps = n > 0 ? gap * (n - 1) : 0;
  const bool main = axis == direction;

  if (!stretch) {
    if (n == 0) {
      node.size[axis] = 0;
      node.measured_min[axis] = 0;
      return;
    }
    // Main-axis sizes add up while the cross axis takes the largest child. The totals are 64-bit
    // and are clamped only when stored, so a long row cannot wrap around.
    std::int64_t size = 0;
    std::int64_t minimum = 0;
    for (auto& child : children) {
      const std::int32_t cmin = child_minimum(child, context, axis);
      const std::int32_t cpref = std::max(child_preferred(child, context, axis), cmin);
      if (main) {
        size += cpref;
        minimum += cmin;
      } else {
        size = std::max<std::int64_t>(size, cpref);
        minimum = std::max<std::int64_t>(minimum, cmin);
      }
    }
    if (main) {
      size += gaps;
      minimum += gaps;
    }
    node.size[axis] = saturate_cast<std::int32_t>(size);
    node.measured_min[axis] = saturate_cast<std::int32_t>(minimum);
    return;
  }

  const std::int32_t full = node.size[axis];
  if (main) {
    std::int64_t fill_count = 0;
    std::int64_t others = 0;
    for (auto& child : children) {
      if (child.fill[axis]) {
        ++fill_count;
        continue;
      }
      const std::int32_t pref = child_preferred(child, context, axis);
      // A child without a positive preference counts with the size it already has; the assignment
      // loop below follows the same rule, so the free space matches what is handed out.
      others += pref >= 1 ? pref : child.size[axis];
    }
    const std::int64_t free_space = std::int64_t{full} - gaps - others;
    // Growing children share the free space equally, but none gets less than its minimum:
    // one whose minimum is above the share keeps its minimum and the others share the rest.
    // The share only falls as children drop out, so this settles within one pass per child.
    std::int64_t share = fill_count > 0 ? free_space / fill_count : 0;
    // With free space 100 and minimums 60, 25 and 10, the share starts at 33. The 60 drops out and
    // the share becomes 40 / 2 = 20, then the 25 drops out and it becomes 15, giving sizes 60, 25
    // and 15.
    for (std::int64_t pass = 0; pass < fill_count; ++pass) {
      std::int64_t kept = 0;
      std::int64_t keeping = 0;
      for (auto& child : children) {
        if (!child.fill[axis]) continue;
        const std::int32_t least = child_minimum(child, context, axis);
        if (least > share) {
          kept += least;
          ++keeping;
        }
      }
      // When every growing child keeps its minimum there is no one left to share, and the division
      // below would be by zero.
      if (keeping == fill_count) break;
      const std::int64_t next = (free_space - kept) / (fill_count - keeping);
      if (next >= share) break;
      share = next;
    }
    for (auto& child : children) {
      if (child.fill[axis]) {
        const std::int32_t least = child_minimum(child, context, axis);
        // With no free space left, growing children fall back to their minimum, or to zero. What a
        // maximum cuts off a share is not passed on to the others.
        child.size[axis] = free_space < 1 ? std::max(least, 0)
                           : least > share ? least
                                           : cap_to_maximum(child, context, axis, saturate_cast<std::int32_t>(share));
        continue;
      }
      const std::int32_t pref = child_preferred(child, context, axis);
      if (pref > 0) child.size[axis] = pref;
    }
    return;
  }
  for (auto& child : children) {
    if (child.fill[axis]) {
      child.size[axis] = cap_to_maximum(child, context, axis, full);
      continue;
    }
    const std::int32_t pref = child_preferred(child, context, axis);
    const std::int32_t wanted = std::min(pref > 0 ? pref : child.size[axis], full);
    // The minimum is applied last and wins over the box's size: with 50 available, a preference of
    // 80 and a minimum of 60 gives 60, which sticks out of the box.
    child.size[axis] = std::max(wanted, child_minimum(child, context, axis));
  }
}

void FlexBox::arrange(LayoutContext& context) {
  Node& node = context.node;
  const int main = direction == 0 ? 0 : 1;
  const int cross = 1 - main;
  const std::int64_t gap = resolve_size(spacing, context.spacing_unit);
  std::vector<std::size_t> visit = display_order(node.children.size());
  if (reverse) std::reverse(visit.begin(), visit.end());
  std::int64_t position = 0;
  for (std::size_t index : visit) {
    Node& child = node.children[index];
    child.offset[main] = saturate_cast<std::int32_t>(position);
    // Negative when the child is larger than the box, so a centred child sticks out on both sides:
    // 100 - 120 gives offset -10.
    const std::int64_t room = std::int64_t{node.size[cross]} - child.size[cross];
    switch (cross_align) {
      case 0:
        child.offset[cross] = 0;
        break;
      case 1:
        child.offset[cross] = saturate_cast<std::int32_t>(room / 2);
        break;
      default:
        child.offset[cross] = saturate_cast<std::int32_t>(room);
        break;
    }
    position += std::int64_t{child.size[main]} + gap;
  }
}

}  // namespace orvel
