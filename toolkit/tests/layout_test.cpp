/*
 * Builds small node trees and checks the sizes and offsets that rows, columns, grids and overlays
 * give them, plus the index order of a drag-sorted list. Lengths are integers in 1/256 pixel, so
 * small raw numbers expose rounding. Measuring one axis writes sizes and minimums; arranging then
 * turns sizes into offsets. A container measured with the flag false derives its length from its
 * children, while with true it fits the children into the length it already has. Several tests
 * therefore set sizes by hand and run a single stage, where others use measure_tree to go through
 * the whole tree.
 */
#include <gtest/gtest.h>

#include "toolkit/layout.h"
#include "toolkit/sort_container.h"
#include "toolkit/widgets.h"

namespace orvel {
namespace {

// Scales whole pixels to the fixed-point unit: px(1) is 256, and a bare 11 in a test means 11/256
// of a pixel.
constexpr std::int32_t px(std::int32_t v) { return v * 256; }

// A leaf with fixed minimum and preferred sizes.
struct Sized : WidgetOf<Sized> {
  // Index 0 is the horizontal axis and index 1 the vertical one, as in the fill array that leaf()
  // sets.
  Size2 min{};
  Size2 pref{};
  Sized(Size2 m, Size2 p) : min(m), pref(p) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::int32_t min_size(const LayoutContext&, int axis) const override { return min[axis]; }
  std::int32_t preferred_size(const LayoutContext&, int axis) const override { return pref[axis]; }
};

Node leaf(Size2 min, Size2 pref, std::array<std::uint8_t, 2> fill = {0, 0}) {
  Node n(std::make_unique<Sized>(min, pref));
  n.fill = fill;
  return n;
}

// Both casts are unchecked. The node must come from Node::container with kind 0 or 1 for flex()
// and with a grid kind such as 2 or 3 for grid(); another widget type would be undefined behavior.
FlexBox& flex(Node& n) { return static_cast<FlexBox&>(*n.widget); }
Grid& grid(Node& n) { return static_cast<Grid&>(*n.widget); }

std::vector<std::int32_t> widths(const Node& n) {
  std::vector<std::int32_t> out;
  for (const auto& c : n.children) out.push_back(c.size[0]);
  return out;
}

struct RowCase {
  const char* name;
  // Factories rather than finished nodes, so the loop can create the children afresh when it
  // builds the row. Lambdas without captures convert to this pointer type.
  std::vector<Node (*)()> children;
  std::int32_t width;
  std::int32_t gap;
  std::vector<std::int32_t> expected_widths;
};

// Free space is the row width minus gaps and the sizes of the children that do not fill. In the
// first case that is 68 - 2 * 4 - 50 = 10, all for the middle child. In the second, 11 / 2 drops
// the remainder, so one unit stays unused. In the fourth, the equal share of 100 is about 33,
// below the first child's minimum of 70; that child is set to 70 and taken out, and the other two
// divide the remaining 30 into 15 each.
TEST(FlexBoxRow, StretchesMainAxisByFillShares) {
  const std::vector<RowCase> cases = {
      {"one filling child takes the free space",
       {[] { return leaf({0, 0}, {px(20), 0}); }, [] { return leaf({0, 0}, {0, 0}, {1, 0}); },
        [] { return leaf({0, 0}, {px(30), 0}); }},
       px(20 + 30 + 8 + 10), px(4), {px(20), px(10), px(30)}},
      {"two filling children split 11/256 into 5 and 5",
       {[] { return leaf({0, 0}, {0, 0}, {1, 0}); }, [] { return leaf({0, 0}, {0, 0}, {1, 0}); }},
       11, 0, {5, 5}},
      {"negative free space gives the filling child its minimum",
       {[] { return leaf({0, 0}, {px(50), 0}); }, [] { return leaf({px(7), 0}, {0, 0}, {1, 0}); }},
       px(30), 0, {px(50), px(7)}},
      {"a filling child whose minimum is above the equal share keeps it; the others share the rest",
       {[] { return leaf({px(70), 0}, {px(70), 0}, {1, 0}); }, [] { return leaf({0, 0}, {0, 0}, {1, 0}); },
        [] { return leaf({px(5), 0}, {px(5), 0}, {1, 0}); }},
       px(100), 0, {px(70), px(15), px(15)}},
      {"no filling child: everyone gets the preferred size",
       {[] { return leaf({0, 0}, {px(10), 0}); }, [] { return leaf({px(3), 0}, {px(12), 0}); }},
       px(100), px(2), {px(10), px(12)}},
  };
  for (const auto& c : cases) {
    Node row = Node::container(0);
    flex(row).spacing = SizeRef{c.gap, 0};
    for (auto make : c.children) row.push_child(make());
    // With true the root takes the given width, so the children are fitted to c.width instead of
    // the row shrinking around them.
    measure_tree(row, c.width, px(40), true, 0);
    EXPECT_EQ(widths(row), c.expected_widths) << c.name;
  }
}

// A child counts with its preferred size raised to its minimum. On the main axis the second child
// prefers 10 but needs 20, hence 10 + 20 plus one gap of 3. Across, the first child gives max(8,
// 4) = 8 and the second gives 9 from its override, so the row is 9 high.
TEST(FlexBoxRow, MeasuresSumsOnMainAxisAndMaximaAcross) {
  Node row = Node::container(0);
  row.push_child(leaf({px(5), px(8)}, {px(10), px(4)}))
      .push_child(leaf({px(20), px(2)}, {px(10), px(6)}));
  // The zero component leaves the horizontal minimum at the leaf's own 20; the 9 replaces a
  // vertical minimum of 2.
  row.children[1].min_override = Size2{0, px(9)};
  LayoutContext ctx{row, px(3)};  // gap = the spacing unit (no SizeRef)
  row.widget->measure(ctx, 0, false);
  row.widget->measure(ctx, 1, false);
  EXPECT_EQ(row.size[0], px(10 + 20 + 3));
  EXPECT_EQ(row.measured_min[0], px(5 + 20 + 3));
  EXPECT_EQ(row.size[1], px(9));
  EXPECT_EQ(row.measured_min[1], px(9));

  // A column's main axis is 1. Without children there must be no gap either, since counting
  // children minus one gaps would give -3 pixels. The 7s put in beforehand show that measuring
  // really writes the 0.
  Node empty = Node::container(1);
  LayoutContext ectx{empty, px(3)};
  empty.size = {7, 7};
  empty.widget->measure(ectx, 1, false);
  EXPECT_EQ(empty.size[1], 0);
}

TEST(FlexBoxRow, StretchesCrossAxisCappedAndAtLeastMinimum) {
  Node row = Node::container(0);
  row.push_child(leaf({0, 0}, {0, 0}, {0, 1}))
      .push_child(leaf({0, 0}, {0, px(80)}))
      .push_child(leaf({0, px(70)}, {0, px(10)}))
      .push_child(leaf({0, 0}, {0, px(20)}));
  // The height has to be set before the call because measuring with true reads it as the limit for
  // the children. The width may stay 0, as only axis 1 is measured.
  row.size = {0, px(50)};
  LayoutContext ctx{row, 0};
  row.widget->measure(ctx, 1, true);
  // The filling child is stretched to 50, the preferred 80 is capped at 50, the minimum of 70
  // beats that cap, and the preferred 20 fits and is not stretched.
  EXPECT_EQ(row.children[0].size[1], px(50));
  EXPECT_EQ(row.children[1].size[1], px(50));
  EXPECT_EQ(row.children[2].size[1], px(70));
  EXPECT_EQ(row.children[3].size[1], px(20));
}

// With widths 10, 20 and 30 and a gap of 2, forward offsets are 0, 12 and 34. Reversed, child 2
// starts at 0, child 1 at 30 + 2 = 32 and child 0 at 32 + 20 + 2 = 54, so the content still begins
// at the left edge of the 100 pixel row. Across a height of 21 raw units, alignment 1 centers with
// rounding down, (21 - 10) / 2 = 5, and alignment 2 puts the child at the end, 21 - 10 = 11.
TEST(FlexBoxArrange, PlacesByDisplayOrderReverseAndCrossAlign) {
  struct Case {
    std::uint8_t reverse;
    std::uint8_t cross_align;
    std::vector<Size2> expected;  // offsets of children 0, 1, 2
  };
  const std::vector<Case> cases = {
      {0, 0, {{0, 0}, {px(12), 0}, {px(34), 0}}},
      {1, 0, {{px(54), 0}, {px(32), 0}, {0, 0}}},
      {0, 1, {{0, 5}, {px(12), 0}, {px(34), 10}}},
      {0, 2, {{0, 11}, {px(12), 0}, {px(34), 20}}},
  };
  for (const auto& c : cases) {
    Node row = Node::container(0);
    flex(row).spacing = SizeRef{px(2), 0};
    flex(row).reverse = c.reverse;
    flex(row).cross_align = c.cross_align;
    row.push_child(leaf({}, {})).push_child(leaf({}, {})).push_child(leaf({}, {}));
    row.size = {px(100), 21};
    // arrange() reads the children's sizes and does not measure, so they are filled in here; the
    // leaves themselves ask for nothing.
    row.children[0].size = {px(10), 10};
    row.children[1].size = {px(20), 21};
    row.children[2].size = {px(30), 1};
    LayoutContext ctx{row, 0};
    row.widget->arrange(ctx);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(row.children[i].offset, c.expected[i])
          << "reverse " << int(c.reverse) << " align " << int(c.cross_align) << " child " << i;
  }
}

TEST(FlexBoxArrange, OrderListSkipsRepeatsAndOutOfRangeIndices) {
  Node column = Node::container(1);
  flex(column).spacing = SizeRef{0, 0};
  // Of the list 2, 2, 7, 0 the second 2 is a repeat and 7 lies beyond the three children. That
  // leaves child 2 at 0 and child 0 right after it at 100, with no hole for the skipped entries.
  flex(column).order = std::make_shared<BorrowCell<std::vector<std::size_t>>>(
      std::vector<std::size_t>{2, 2, 7, 0});
  for (int i = 0; i < 3; ++i) column.push_child(leaf({}, {}));
  for (auto& c : column.children) c.size = {10, 100};
  // A marker that arranging would not produce here, so an untouched offset can be told from one
  // set to zero.
  column.children[1].offset = {-1, -1};
  LayoutContext ctx{column, 0};
  column.widget->arrange(ctx);
  EXPECT_EQ(column.children[2].offset, (Size2{0, 0}));
  EXPECT_EQ(column.children[0].offset, (Size2{0, 100}));
  EXPECT_EQ(column.children[1].offset, (Size2{-1, -1}));  // not listed: keeps its offset
}

TEST(FlexBoxArrangeDeathTest, ReadingOrderWhileItIsWrittenStops) {
  Node row = Node::container(0);
  auto order = std::make_shared<BorrowCell<std::vector<std::size_t>>>();
  flex(row).order = order;
  row.push_child(leaf({}, {}));
  LayoutContext ctx{row, 0};
  // The guard needs a name: as a temporary it would end with its own statement and the order would
  // be free again when arrange() reads it. The statement runs in a separate process, so the abort
  // does not end the test program.
  EXPECT_DEATH(
      {
        auto writing = order->borrow_mut();
        row.widget->arrange(ctx);
      },
      "borrowed");
}

struct GridCase {
  const char* name;
  std::uint8_t kind;  // 2 row by row, 3 column by column
  // Children per line: the number of columns for kind 2 and of rows for kind 3. Zero yields an
  // empty grid.
  std::uint64_t line_length;
  std::uint8_t keep_full_lines;
  int children;
  Size2 expected_size;
  std::vector<Size2> expected_cells;  // column, row per child
};

// A length is cells times 10 or 6 plus the gaps between them: three columns and two rows give 3 *
// 10 + 2 * 2 = 34 by 2 * 6 + 2 = 14. Two children in a line of three measure 22 wide, or 34 when
// full lines are kept. Column by column, three children in lines of two need two columns, and
// child 1 goes below child 0.
TEST(GridLayout, MeasuresAndPlacesCells) {
  // Every child prefers 10 × 6 px; the gap is 2 px.
  const std::vector<GridCase> cases = {
      {"3 per row, 4 children", 2, 3, 0, 4, {px(34), px(14)}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}}},
      {"partial line measures only its children", 2, 3, 0, 2, {px(22), px(6)}, {{0, 0}, {1, 0}}},
      {"kept full line", 2, 3, 1, 2, {px(34), px(6)}, {{0, 0}, {1, 0}}},
      {"column by column", 3, 2, 0, 3, {px(22), px(14)}, {{0, 0}, {0, 1}, {1, 0}}},
      {"no line length", 2, 0, 0, 2, {0, 0}, {}},
  };
  for (const auto& c : cases) {
    Node g = Node::container(c.kind, c.line_length);
    grid(g).spacing = SizeRef{px(2), 0};
    grid(g).keep_full_lines = c.keep_full_lines;
    for (int i = 0; i < c.children; ++i) g.push_child(leaf({0, 0}, {px(10), px(6)}));
    LayoutContext ctx{g, 0};
    g.widget->measure(ctx, 0, false);
    g.widget->measure(ctx, 1, false);
    EXPECT_EQ(g.size, c.expected_size) << c.name;
    // The second pass takes the grid size found by the first as given and sizes the cells from it;
    // arranging needs those child sizes.
    g.widget->measure(ctx, 0, true);
    g.widget->measure(ctx, 1, true);
    g.widget->arrange(ctx);
    // Runs over the expected cells, not the children, so the case without a line length checks
    // just the grid's size.
    for (std::size_t i = 0; i < c.expected_cells.size(); ++i) {
      const Size2 cell = c.expected_cells[i];
      EXPECT_EQ(g.children[i].size, (Size2{px(10), px(6)})) << c.name;
      // The step from cell to cell is the cell plus the gap: 10 + 2 across and 6 + 2 down.
      EXPECT_EQ(g.children[i].offset, (Size2{cell[0] * px(12), cell[1] * px(8)})) << c.name << " " << i;
    }
  }
}

// Two columns share 100 pixels, so both are 50 wide although the children prefer 10 and do not
// fill. The height of 100 is not shared out: the single line keeps its preferred 10.
TEST(GridLayout, StretchedRowByRowGridSharesTheWidth) {
  Node g = Node::container(2, 2);
  grid(g).spacing = SizeRef{0, 0};
  g.push_child(leaf({px(3), 0}, {px(10), px(10)})).push_child(leaf({}, {px(10), px(10)}));
  g.size = {px(100), px(100)};
  LayoutContext ctx{g, 0};
  g.widget->measure(ctx, 0, true);
  g.widget->measure(ctx, 1, true);
  EXPECT_EQ(g.children[0].size, (Size2{px(50), px(10)}));  // share across, preferred down
}

TEST(SortReorder, MovesTheDraggedItem) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(SortContainer::reorder(4, std::nullopt), (V{0, 1, 2, 3}));
  // The result lists the original index shown in each slot. Item 0 is taken out, leaving 1, 2, 3,
  // and put back at index 2, which gives 1, 2, 0, 3.
  EXPECT_EQ(SortContainer::reorder(4, SortDrag{0, 2}), (V{1, 2, 0, 3}));
  EXPECT_EQ(SortContainer::reorder(4, SortDrag{3, 0}), (V{3, 0, 1, 2}));
  EXPECT_EQ(SortContainer::reorder(4, SortDrag{1, 1}), (V{0, 1, 2, 3}));
  // A row that vanished during the drag: the move is ignored.
  EXPECT_EQ(SortContainer::reorder(2, SortDrag{3, 0}), (V{0, 1}));
  // The target is checked as well as the source: with two items, slot 2 does not exist.
  EXPECT_EQ(SortContainer::reorder(2, SortDrag{0, 2}), (V{0, 1}));
  EXPECT_EQ(SortContainer::reorder(0, std::nullopt), V{});
}

TEST(OverlayLayout, MeasuresLargestChildWithPadding) {
  Node box(std::make_unique<Empty>());
  LayoutContext ctx{box, 0};
  // The padding of 4 counts on both sides. The call after the children are added starts over
  // rather than adding to this result.
  layout_children_along_axis(px(4), 0, false, ctx);
  EXPECT_EQ(box.size[0], px(8));  // no children: 2P
  EXPECT_EQ(box.measured_min[0], px(8));

  box.push_child(leaf({px(5), 0}, {px(20), 0})).push_child(leaf({px(30), 0}, {px(10), 0}));
  layout_children_along_axis(px(4), 0, false, ctx);
  EXPECT_EQ(box.size[0], px(8 + 30));
  EXPECT_EQ(box.measured_min[0], px(8 + 20));
}

TEST(OverlayLayout, FixedLengthGrowsFillersAndLetsOthersOverflow) {
  Node box(std::make_unique<Empty>());
  box.push_child(leaf({px(50), 0}, {px(60), 0}))             // natural 60 > inner 32
      .push_child(leaf({px(90), 0}, {px(90), 0}, {1, 0}))     // grows: the inner length
      .push_child(leaf({0, 0}, {px(20), 0}))                  // natural 20 fits
      .push_child(leaf({0, 0}, {0, 0}));                      // nothing: min(inner, current)
  // This child measures as nothing, so its current length is what gets compared with the inner
  // length 40 - 2 * 4 = 32; starting at 50 it is cut to 32.
  box.children[3].size = {px(50), 0};
  box.size = {px(40), 0};
  LayoutContext ctx{box, 0};
  layout_children_along_axis(px(4), 0, true, ctx);
  EXPECT_EQ(widths(box), (std::vector<std::int32_t>{px(60), px(32), px(20), px(32)}));
}

// The box is as large as its largest child on each axis: 30 from the second and 10 from the first.
// Alignment 1 centers and 2 moves to the end, so child 0 lands at (30 - 10) / 2 = 10 across and
// child 1 at 10 - 4 = 6 down.
TEST(DefaultWidget, MeasuresAsLargestChildAndAlignsChildren) {
  Node box(std::make_unique<Empty>());
  box.push_child(leaf({}, {px(10), px(10)})).push_child(leaf({}, {px(30), px(4)}));
  box.children[0].align_x = 1;
  box.children[0].align_y = 2;
  box.children[1].align_x = 2;
  box.children[1].align_y = 2;
  // With false the zero window size does not matter: the root takes its natural size.
  measure_tree(box, 0, 0, false, 0);
  EXPECT_EQ(box.size, (Size2{px(30), px(10)}));
  arrange_tree(box, px(1), px(1), 0);
  EXPECT_EQ(box.children[0].offset, (Size2{px(10), 0}));
  EXPECT_EQ(box.children[1].offset, (Size2{0, px(6)}));
  // The position adds the root's origin (1, 1) to the offset (0, 6).
  EXPECT_EQ(box.children[1].position, (Size2{px(1), px(7)}));
}

// A node whose two size overrides are the same has that fixed size: content larger than it
// and growth past it are cut back to it, in every container, though never below the node's
// minimum. A preferred size alone is a floor: a growing node takes its share past it.
TEST(NodeMaximum, FixedSizesCapContentAndGrowthWhilePreferredSizesOnlyFloor) {
  // Fills both overrides: least becomes the minimum and most the preferred size. Passing the same
  // value for both is what makes a node fixed.
  auto sized = [](Size2 content, std::array<std::uint8_t, 2> fill, std::optional<Size2> least, Size2 most) {
    Node n = leaf({0, 0}, content, fill);
    n.min_override = least;
    n.preferred_override = most;
    return n;
  };
  struct Case {
    const char* name;
    Node (*make)(Node child);
  };
  // Wraps the child in one container kind after another so that the same checks run against all
  // four. The grid has one child per line, which leaves its whole width to a single column.
  const Case cases[] = {
      {"row", [](Node c) { return std::move(Node::container(0).push_child(std::move(c))); }},
      {"column", [](Node c) { return std::move(Node::container(1).push_child(std::move(c))); }},
      {"grid", [](Node c) { return std::move(Node::container(2, 1).push_child(std::move(c))); }},
      {"overlay", [](Node c) { return std::move(Node(std::make_unique<Empty>()).push_child(std::move(c))); }},
  };
  for (const Case& c : cases) {
    // Content of 40 × 40 fixed at 24 × 24, growing both ways in a 300 × 300 window.
    const Size2 fixed{px(24), px(24)};
    Node root = c.make(sized({px(40), px(40)}, {1, 1}, fixed, fixed));
    measure_tree(root, px(300), px(300), true, 0);
    EXPECT_EQ(root.children[0].size, (Size2{px(24), px(24)})) << c.name;
    // A preferred width of 20 over a minimum of 10 is no maximum: growth takes the window's width.
    Node floor_only = c.make(sized({px(4), px(4)}, {1, 1}, Size2{px(10), px(10)}, Size2{px(20), px(20)}));
    measure_tree(floor_only, px(300), px(300), true, 0);
    // Only the width is compared, because a row-by-row grid shares out its width but leaves
    // heights at the preferred size.
    EXPECT_EQ(floor_only.children[0].size[0], px(300)) << c.name;
    // Not growing, the node takes its preferred size; a zero component leaves that axis alone.
    Node open = c.make(sized({px(40), px(40)}, {0, 0}, std::nullopt, Size2{0, px(60)}));
    measure_tree(open, px(300), px(300), true, 0);
    // The preferred height of 60 lifts the node above its content's 40; the width component is 0
    // and sets nothing.
    EXPECT_EQ(open.children[0].size[1], px(60)) << c.name;
    // A minimum above the fixed size wins, the node's own and its widget's.
    Node floor = c.make(sized({px(40), px(40)}, {0, 0}, Size2{px(30), px(24)}, fixed));
    measure_tree(floor, px(300), px(300), true, 0);
    // The content of 40 is cut back toward 24 but stops at the minimum override of 30.
    EXPECT_EQ(floor.children[0].size[0], px(30)) << c.name;
    Node widget_floor = c.make(Node(leaf({px(36), 0}, {px(40), 0})));
    // The leaf's own minimum of 36 is above both overrides, so the width ends at 36 and not at 24;
    // the height has no override.
    widget_floor.children[0].min_override = widget_floor.children[0].preferred_override = Size2{px(24), 0};
    measure_tree(widget_floor, px(300), px(300), true, 0);
    EXPECT_EQ(widget_floor.children[0].size[0], px(36)) << c.name;
  }
}

}  // namespace
}  // namespace orvel
