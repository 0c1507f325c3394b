#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/borrow_cell.h"
#include "toolkit/widget.h"

namespace orvel {

// A length given against one of the theme's units: offset + factor × unit / 256 (factor
// in 8.8 fixed point). An absent reference resolves to the unit itself.
struct SizeRef {
  std::int32_t offset = 0;
  std::uint16_t factor = 0;
  friend bool operator==(const SizeRef&, const SizeRef&) = default;
};
std::int32_t resolve_size(const std::optional<SizeRef>& size, std::int32_t unit);

// A node whose `min_override` and `preferred_override` are the same on an axis has that fixed
// size there: the length its parent gives it is capped at it, content or growth notwithstanding,
// though never below its widget's own minimum. A `preferred_override` alone is only a floor.
std::int32_t cap_to_maximum(const Node& child, const LayoutContext& parent, int axis, std::int32_t length);
// Sizes of one child on one axis, as its parent's layout sees them.
std::int32_t child_minimum(const Node& child, const LayoutContext& parent, int axis);
std::int32_t child_preferred(const Node& child, const LayoutContext& parent, int axis);

// The default measure of a container with padding P: children overlap, the node measures
// as its largest child (+ 2P); when stretching each child takes the inner length or its
// natural length.
void layout_children_along_axis(std::int32_t padding, int axis, bool fixed,
                                LayoutContext& context);
// The default arrange: each child by its own alignment inside the node.
void align_children(Node& node);

using SharedOrder = std::shared_ptr<BorrowCell<std::vector<std::size_t>>>;

// Lays children out in a row (direction 0) or a column (1).
class FlexBox final : public WidgetOf<FlexBox> {
 public:
  std::optional<SizeRef> spacing;
  SharedOrder order;  // display order; absent means natural order
  std::uint8_t cross_align = 0;
  std::uint8_t direction = 0;
  std::uint8_t reverse = 0;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void arrange(LayoutContext& context) override;
  // Children indices in display order (listed indices below `count`, each once).
  std::vector<std::size_t> display_order(std::size_t count) const;
};

// Cells of equal size, `line_length` per line.
class Grid final : public WidgetOf<Grid> {
 public:
  std::optional<SizeRef> spacing;
  std::uint64_t line_length = 0;
  std::uint8_t column_major = 0;
  std::uint8_t keep_full_lines = 0;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void arrange(LayoutContext& context) override;
};

// The four measure passes of a layer over its tree: horizontal measuring (post-order),
// the root's width forced when `fill_window`, horizontal stretching (pre-order), then the
// same vertically.
void measure_tree(Node& root, std::int32_t width, std::int32_t height, bool fill_window,
                  std::int32_t spacing_unit, AppDelegate* app = nullptr,
                  const Theme* theme = nullptr, const ResourceDatabase* resources = nullptr);
// Every node's `arrange` in pre-order, then absolute positions from (x, y).
void arrange_tree(Node& root, std::int32_t x, std::int32_t y, std::int32_t spacing_unit,
                  AppDelegate* app = nullptr, const Theme* theme = nullptr,
                  const ResourceDatabase* resources = nullptr);

}  // namespace orvel
