/*
 * Computes sizes and offsets for a node tree, one axis at a time. measure_tree runs two passes per
 * axis: children first, to collect what each node needs, then parents first, to hand out the
 * actual lengths. Widgets do their own measuring and arranging; a node without one lays its
 * children over each other with no padding. arrange_tree has to follow measure_tree, because
 * offsets are derived from final sizes, and place_subtree then turns them into absolute positions.
 */
#include "toolkit/layout.h"

#include <algorithm>
#include <limits>

#include "base/fatal.h"

namespace orvel {
namespace {

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

LayoutContext child_context(Node& child, const LayoutContext& parent) {
  return LayoutContext{child, parent.spacing_unit, parent.app, parent.theme, parent.resources};
}

std::int32_t widget_min(Node& child, const LayoutContext& parent, int axis) {
  return child.widget ? child.widget->min_size(child_context(child, parent), axis) : 0;
}

std::int32_t widget_preferred(Node& child, const LayoutContext& parent, int axis) {
  return child.widget ? child.widget->preferred_size(child_context(child, parent), axis) : 0;
}

std::int32_t override_on(const std::optional<Size2>& o, int axis) { return o ? (*o)[axis] : 0; }

}  // namespace

// The preferred override caps the length only when the minimum override reaches it. The child then
// has a fixed length, since least is never below most: preferred 100 and minimum 100 turn both 150
// and 60 into 100, or into 120 if the widget itself needs 120. Preferred 100 with minimum 50
// returns 150 unchanged.
std::int32_t cap_to_maximum(const Node& child, const LayoutContext& parent, int axis, std::int32_t length) {
  const std::int32_t most = override_on(child.preferred_override, axis);
  // A preferred size alone is a floor: a growing node takes its share past it.
  if (most <= 0 || override_on(child.min_override, axis) < most) return length;
  const std::int32_t least =
      std::max(widget_min(const_cast<Node&>(child), parent, axis), override_on(child.min_override, axis));
  return std::max(std::min(length, most), least);
}

// An offset plus a multiple of the unit, with the factor in 1/256 steps: offset 512, factor 512
// and unit 1280 give 512 + 2560 = 3072. Without a size, the unit itself is the result.
std::int32_t resolve_size(const std::optional<SizeRef>& size, std::int32_t unit) {
  if (!size) return unit;
  return clamp32(std::int64_t{size->offset} + std::int64_t{size->factor} * unit / 256);
}

std::int32_t child_minimum(const Node& child, const LayoutContext& parent, int axis) {
  Node& c = const_cast<Node&>(child);
  return cap_to_maximum(child, parent, axis,
                        std::max({widget_min(c, parent, axis), override_on(child.min_override, axis),
                                  child.measured_min[axis]}));
}

// measured_min is filled in by the children-first pass, so the child has to be measured on this
// axis before its parent asks.
std::int32_t child_preferred(const Node& child, const LayoutContext& parent, int axis) {
  Node& c = const_cast<Node&>(child);
  return cap_to_maximum(child, parent, axis,
                        std::max({widget_preferred(c, parent, axis),
                                  override_on(child.preferred_override, axis), child.measured_min[axis]}));
}

// Children overlap, so the node needs room for the largest one, not for their sum. With fixed
// false the node's size is derived from the children; with fixed true node.size is already final
// and each child gets its length from it.
void layout_children_along_axis(std::int32_t padding, int axis, bool fixed,
                                LayoutContext& context) {
  Node& node = context.node;
  const std::int64_t pad2 = 2 * std::int64_t{padding};
  auto natural_of = [&](Node& child) { return child_preferred(child, context, axis); };
  auto minimum_of = [&](Node& child, std::int32_t natural) {
    return std::max(child_minimum(child, context, axis), natural);
  };
  if (!fixed) {
    std::int32_t largest_min = 0;
    std::int32_t largest_natural = 0;
    for (auto& child : node.children) {
      const std::int32_t natural = natural_of(child);
      largest_natural = std::max(largest_natural, natural);
      largest_min = std::max(largest_min, minimum_of(child, natural));
    }
    node.size[axis] = clamp32(pad2 + largest_min);
    node.measured_min[axis] = clamp32(pad2 + largest_natural);
    return;
  }
  const std::int32_t available = clamp32(std::int64_t{node.size[axis]} - pad2);
  for (auto& child : node.children) {
    if (child.fill[axis]) {
      child.size[axis] = cap_to_maximum(child, context, axis, available);
      continue;
    }
    const std::int32_t natural = natural_of(child);
    const std::int32_t minimum = minimum_of(child, natural);
    // The child gets its minimum as far as the room allows, but not less than its natural length:
    // natural 300 and minimum 500 give 400 in a room of 400, and 300 in a room of 200.
    child.size[axis] = minimum > 0 ? std::max(natural, std::min(available, minimum))
                                   : std::min(available, child.size[axis]);
  }
}

void align_children(Node& node) {
  for (auto& child : node.children) {
    const std::uint8_t align[2] = {child.align_x, child.align_y};
    for (int axis = 0; axis < 2; ++axis) {
      // Room is negative when the child is larger than the node, and centring then lets it stick
      // out on both sides. Halves round down: 299 gives 149 and -3 gives -2.
      const std::int64_t room = std::int64_t{node.size[axis]} - child.size[axis];
      switch (align[axis]) {
        case 0:
          child.offset[axis] = 0;
          break;
        case 1:
          child.offset[axis] = clamp32(room >> 1);
          break;
        default:
          child.offset[axis] = clamp32(room);
          break;
      }
    }
  }
}

namespace {

struct Env {
  std::int32_t unit;
  AppDelegate* app;
  const Theme* theme;
  const ResourceDatabase* resources;
  LayoutContext at(Node& node) const { return LayoutContext{node, unit, app, theme, resources}; }
};

void measure_node(Node& node, int axis, bool stretch, const Env& env) {
  LayoutContext context = env.at(node);
  if (node.widget)
    node.widget->measure(context, axis, stretch);
  else
    layout_children_along_axis(0, axis, stretch, context);
}

void post_order(Node& node, int axis, const Env& env) {
  for (auto& child : node.children) post_order(child, axis, env);
  measure_node(node, axis, false, env);
}

void pre_order(Node& node, int axis, const Env& env) {
  measure_node(node, axis, true, env);
  for (auto& child : node.children) pre_order(child, axis, env);
}

void arrange_pre_order(Node& node, const Env& env) {
  LayoutContext context = env.at(node);
  if (node.widget)
    node.widget->arrange(context);
  else
    align_children(node);
  for (auto& child : node.children) arrange_pre_order(child, env);
}

}  // namespace

// The x axis is finished before y starts, so a widget can derive its height from its final width.
// With fill_window the root's size is replaced between the two passes; otherwise the second pass
// starts from the measured size.
void measure_tree(Node& root, std::int32_t width, std::int32_t height, bool fill_window,
                  std::int32_t spacing_unit, AppDelegate* app, const Theme* theme,
                  const ResourceDatabase* resources) {
  const Env env{spacing_unit, app, theme, resources};
  post_order(root, 0, env);
  if (fill_window) root.size[0] = width;
  pre_order(root, 0, env);
  post_order(root, 1, env);
  if (fill_window) root.size[1] = height;
  pre_order(root, 1, env);
}

void arrange_tree(Node& root, std::int32_t x, std::int32_t y, std::int32_t spacing_unit,
                  AppDelegate* app, const Theme* theme, const ResourceDatabase* resources) {
  arrange_pre_order(root, Env{spacing_unit, app, theme, resources});
  place_subtree(root, x, y);
}

}  // namespace orvel
