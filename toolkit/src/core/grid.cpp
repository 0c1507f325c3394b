/*
 * Lays out children in equal cells, filling rows, or columns when column_major is set, with
 * line_length cells to a line. measure sizes every cell after the most demanding child, first to
 * find the grid's own size and then, with stretch, to divide a given size. arrange derives the
 * cell positions from the resulting child sizes, so both axes must be measured before it runs.
 */
#include <algorithm>
#include <limits>

#include "base/rounding.h"
#include "toolkit/layout.h"

namespace orvel {
std::optional<WidgetOptions> Grid::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 0;
  o.paints_children = 1;
  o.standalone_paint = 1;
  o.pointer_mode = 0;
  return o;
}

void Grid::measure(LayoutContext& context, int axis, bool stretch) {
  Node& node = context.node;
  const std::uint64_t n = node.children.size();
  // A line_length of zero would make the line count below divide by zero.
  if (n == 0 || line_length == 0) {
    if (!stretch) {
      node.size[axis] = 0;
      node.measured_min[axis] = 0;
    }
    return;
  }
  std::int64_t cell_min = 0;
  std::int64_t cell_pref = 0;
  for (auto& child : node.children) {
    const std::int32_t cmin = child_minimum(child, context, axis);
    cell_min = std::max<std::int64_t>(cell_min, cmin);
    cell_pref = std::max<std::int64_t>(cell_pref, std::max(child_preferred(child, context, axis), cmin));
  }
  // A grid with fewer children than one line holds shrinks to its children unless keep_full_lines
  // is set: 2 children with line_length 4 take 2 cells, or 4 with the flag.
  const std::uint64_t per_line = keep_full_lines || n >= line_length ? line_length : n;
  const int filling_axis = column_major ? 1 : 0;
  // The number of lines is rounded up: 7 children at 3 per line need (7 + 2) / 3 = 3 lines.
  const std::int64_t cells = static_cast<std::int64_t>(
      axis == filling_axis ? per_line : (n + per_line - 1) / per_line);
  const std::int64_t gap = resolve_size(spacing, context.spacing_unit);

  if (!stretch) {
    node.size[axis] = saturate_cast<std::int32_t>((cells - 1) * gap + cells * cell_pref);
    node.measured_min[axis] = saturate_cast<std::int32_t>((cells - 1) * gap + cells * cell_min);
    return;
  }
  const std::int64_t share =
      std::max<std::int64_t>(std::int64_t{node.size[axis]} - (cells - 1) * gap, 0) / cells;
  // Only the width of a row-filling grid grows to its full share; otherwise a cell stops at the
  // preferred size. The minimum is applied afterwards, so cells may exceed the given size.
  std::int64_t cell = (axis == 0 && !column_major) ? share : std::min(share, cell_pref);
  cell = std::max(cell, cell_min);
  for (auto& child : node.children) child.size[axis] = cap_to_maximum(child, context, axis, saturate_cast<std::int32_t>(cell));
}

void Grid::arrange(LayoutContext& context) {
  Node& node = context.node;
  if (line_length == 0) return;
  const std::int64_t gap = resolve_size(spacing, context.spacing_unit);
  std::int64_t widest = 0;
  std::int64_t tallest = 0;
  for (auto& child : node.children) {
    widest = std::max<std::int64_t>(widest, child.size[0]);
    tallest = std::max<std::int64_t>(tallest, child.size[1]);
  }
  // A child's maximum can leave it smaller than its cell, so the pitch follows the largest child
  // and keeps rows and columns aligned.
  const std::int64_t pitch_x = widest + gap;
  const std::int64_t pitch_y = tallest + gap;
  for (std::size_t k = 0; k < node.children.size(); ++k) {
    const std::uint64_t along = k % line_length;
    const std::uint64_t line = k / line_length;
    const std::uint64_t column = column_major ? line : along;
    const std::uint64_t row = column_major ? along : line;
    node.children[k].offset = {saturate_cast<std::int32_t>(static_cast<std::int64_t>(column) * pitch_x),
                               saturate_cast<std::int32_t>(static_cast<std::int64_t>(row) * pitch_y)};
  }
}

}  // namespace orvel
