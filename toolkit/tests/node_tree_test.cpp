/*
 * Exercises the node tree itself: identity hashes, expansion, handing widget state over a rebuild,
 * path lookup, placement, cloning, container kinds and tick timing. expand_node walks down from
 * the root, refreshes options, asks widgets for children and marks what it has handled in the
 * node's expansion field. Tests set that field back to 0 to make a node expand again. Two helper
 * widgets drive this: one holds a counter that can be handed on, the other generates such counters
 * from a list of identities.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/siphash.h"
#include "toolkit/layout.h"
#include "toolkit/node.h"
#include "toolkit/widget.h"

namespace orvel {
namespace {

// A leaf whose state (a counter) survives rebuilds when handed over.
struct Counter : WidgetOf<Counter> {
  int value = 0;
  // Tells a real handover apart from a value that happens to match.
  bool received = false;
  explicit Counter(int v = 0) : value(v) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override { return WidgetOptions{}; }
  // Exposes the counter with its type erased; on a rebuild the old widget's value arrives in the
  // new widget's take_state().
  std::optional<AnyMut> as_any() override { return AnyMut::of(&value); }
  void take_state(AnyMut state) override {
    // A state of another type yields null here and leaves the counter as it was.
    if (int* v = state.get<int>()) {
      value = *v;
      received = true;
    }
  }
};

// Generates one Counter child per identity (empty text = no identity); answers nothing
// when `generate` is false.
struct Generator : WidgetOf<Generator> {
  std::vector<std::string> ids;
  bool generate = true;
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate*, const NodeAddress&) override {
    // No answer differs from an empty list: the node then keeps the children it has.
    if (!generate) return std::nullopt;
    std::vector<Node> out;
    for (const auto& id : ids) {
      Node n(std::make_unique<Counter>());
      if (!id.empty()) n.with_id(id);
      out.push_back(std::move(n));
    }
    return out;
  }
};

Counter& counter(Node& n) { return static_cast<Counter&>(*n.widget); }

TEST(NodeId, HashesIdentityBytesFollowedByOneFfByte) {
  const unsigned char ff = 0xff;
  // The end byte is hashed even for empty text, so the input is a single FF byte. For "status_bar"
  // it is 10 letters plus that byte, hence the length of 11.
  EXPECT_EQ(node_id(""), siphash13(&ff, 1));
  EXPECT_EQ(node_id("status_bar"), siphash13(std::string_view("status_bar\xff", 11)));
  EXPECT_EQ(node_id("a"), Node().with_id("a").id);
  EXPECT_NE(node_id("a"), node_id("b"));
}

TEST(ExpandNode, ReportsExpansionOnlyForNewNodes) {
  Node root(std::make_unique<Counter>());
  root.push_child(Node(std::make_unique<Counter>()));
  // The 7 is the root's address prefix and is passed on to the child, whose path gains its index
  // 0.
  EXPECT_TRUE(expand_node(root, {7, {}}, nullptr));
  EXPECT_EQ(root.expansion, 1);
  EXPECT_EQ(root.children[0].expansion, 1);
  EXPECT_EQ(root.children[0].address, (NodeAddress{7, NodePath::of({0})}));
  EXPECT_FALSE(expand_node(root, {7, {}}, nullptr));
  // The root stays expanded, so the true result shows that the walk goes on below nodes it has
  // already handled.
  root.children[0].expansion = 0;
  EXPECT_TRUE(expand_node(root, {7, {}}, nullptr));
}

TEST(ExpandNode, RefreshesOptionsWithFallbackForSilentWidgets) {
  Node root(std::make_unique<Generator>());
  // A leftover value that has to disappear: the options are replaced as a whole by the fallback
  // when the widget gives none.
  root.options.pointer_mode = 1;
  expand_node(root, {}, nullptr);
  EXPECT_EQ(root.options, WidgetOptions::fallback());
  EXPECT_EQ(root.options.paints_children, 1);
  EXPECT_EQ(root.options.standalone_paint, 1);
  EXPECT_EQ(root.options.paints, 0);
}

struct CarryCase {
  const char* name;
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::vector<bool> received;  // per new child
};

class CarryOver : public ::testing::TestWithParam<CarryCase> {};

// Old and new children are compared at the same index, and state moves only if their ids are
// equal. Swapping a and b therefore hands over nothing, although both ids still exist, while two
// children without ids match. Children added at the end have no partner and start fresh.
TEST_P(CarryOver, PairsByPositionAndHandsStateOnlyForEqualIds) {
  const CarryCase& c = GetParam();
  auto gen = std::make_unique<Generator>();
  gen->ids = c.before;
  Node root(std::move(gen));
  expand_node(root, {}, nullptr);
  for (std::size_t i = 0; i < root.children.size(); ++i) counter(root.children[i]).value = 10 + int(i);

  static_cast<Generator&>(*root.widget).ids = c.after;
  // Without this reset the second walk would treat the root as done and not call the generator
  // again.
  root.expansion = 0;
  EXPECT_TRUE(expand_node(root, {}, nullptr));
  ASSERT_EQ(root.children.size(), c.after.size());
  for (std::size_t i = 0; i < c.after.size(); ++i) {
    EXPECT_EQ(counter(root.children[i]).received, c.received[i]) << i;
    if (c.received[i]) {
      // The value 10 + i was given to the old child at the same index, so this also shows which
      // child the state came from.
      EXPECT_EQ(counter(root.children[i]).value, 10 + int(i));
    }
  }
}

// The case names become part of the test names, where googletest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarryOver,
    ::testing::Values(CarryCase{"SameIds", {"a", "b"}, {"a", "b"}, {true, true}},
                      CarryCase{"SwappedIds", {"a", "b"}, {"b", "a"}, {false, false}},
                      CarryCase{"NoIds", {"", ""}, {"", ""}, {true, true}},
                      CarryCase{"Shrunk", {"a", "b", "c"}, {"a"}, {true}},
                      CarryCase{"Grown", {"a"}, {"a", "b"}, {true, false}},
                      CarryCase{"OtherId", {"x"}, {"y"}, {false}}),
    [](const ::testing::TestParamInfo<CarryCase>& info) { return std::string(info.param.name); });

TEST(ExpandNode, WidgetThatStopsGeneratingKeepsDeclaredChildren) {
  auto gen = std::make_unique<Generator>();
  gen->ids = {"a"};
  Node root(std::move(gen));
  expand_node(root, {}, nullptr);
  counter(root.children[0]).value = 5;
  static_cast<Generator&>(*root.widget).generate = false;
  root.expansion = 0;
  EXPECT_TRUE(expand_node(root, {}, nullptr));
  EXPECT_EQ(root.expansion, 1);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(counter(root.children[0]).value, 5);
  // The value 5 is still there without a handover: the child was kept in place, not rebuilt and
  // given its old state.
  EXPECT_FALSE(counter(root.children[0]).received);
}

// The chain has 41 nodes, at depths 0 to 40. Depth 32 is still expanded and given an address,
// whereas 33 and below keep expansion 0.
TEST(ExpandNode, StopsDescendingAtDepth32) {
  Node root(std::make_unique<Counter>());
  Node* tip = &root;
  for (int i = 0; i < 40; ++i) {
    tip->push_child(Node(std::make_unique<Counter>()));
    tip = &tip->children[0];
  }
  expand_node(root, {}, nullptr);
  Node* n = &root;
  for (int depth = 0; depth <= 40; ++depth) {
    EXPECT_EQ(n->expansion, depth <= 32 ? 1 : 0) << depth;
    if (depth <= 32) {
      EXPECT_EQ(n->address.path.size(), std::size_t(depth));
    }
    // The last node has no child to step to.
    if (depth < 40) n = &n->children[0];
  }
  // Walking again expands nothing new and the capped path still reports false.
  EXPECT_FALSE(expand_node(root, {}, nullptr));
}

// The chain starts with the root, so a path of two indices gives three nodes and an empty path
// gives one. A path that fails at its last index gives nothing, not the part that did match.
TEST(NodesOnPath, ListsChainOrNothingWhenAnIndexIsOutOfRange) {
  Node root = Node::container(0).push_child(Node::container(1).push_child(Node::container(0)));
  auto chain = nodes_on_path(root, NodePath::of({0, 0}));
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[2], &root.children[0].children[0]);
  EXPECT_EQ(nodes_on_path(root, {}).size(), 1u);
  EXPECT_TRUE(nodes_on_path(root, NodePath::of({0, 1})).empty());
}

TEST(PlaceSubtree, AddsOffsetsDownTheTree) {
  Node root = Node::container(0).push_child(Node::container(0).push_child(Node::container(0)));
  root.offset = {10, 20};
  root.children[0].offset = {1, 2};
  root.children[0].children[0].offset = {-5, 3};
  // The start point is added to the root's own offset, then sums run down: 100 + 10 = 110, plus 1
  // is 111, plus -5 is 106.
  place_subtree(root, 100, 200);
  EXPECT_EQ(root.position, (Size2{110, 220}));
  EXPECT_EQ(root.children[0].position, (Size2{111, 222}));
  EXPECT_EQ(root.children[0].children[0].position, (Size2{106, 225}));
}

TEST(CloneNodes, CopiesDeeplyAndClearsFrameState) {
  std::vector<Node> list;
  list.push_back(Node(std::make_unique<Counter>(3)).with_id("x").push_child(Node(std::make_unique<Counter>(4))));
  list[0].size = {50, 60};
  list[0].expansion = 2;
  list[0].fill = {1, 0};
  std::vector<Node> copy = clone_nodes(list);
  // Changing the copy's nested widget must leave the original alone, which proves that widgets
  // below the top level are duplicated too.
  counter(copy[0].children[0]).value = 99;
  EXPECT_EQ(counter(list[0].children[0]).value, 4);
  EXPECT_EQ(counter(copy[0]).value, 3);
  // Identity and fill describe the node and are copied; size and expansion are results of a frame
  // and go back to zero.
  EXPECT_EQ(copy[0].id, node_id("x"));
  EXPECT_EQ(copy[0].fill, (std::array<std::uint8_t, 2>{1, 0}));
  EXPECT_EQ(copy[0].size, (Size2{0, 0}));
  EXPECT_EQ(copy[0].expansion, 0);
}

// Kinds 0 and 1 give a flex box whose direction equals the kind. Kind 2 gives a grid filled row by
// row, and 7 one filled column by column; the second argument is the line length.
TEST(Container, KindsGiveRowColumnAndGrids) {
  Node r = Node::container(0);
  Node c = Node::container(1);
  auto* row = dynamic_cast<FlexBox*>(r.widget.get());
  auto* column = dynamic_cast<FlexBox*>(c.widget.get());
  Node g = Node::container(2, 3);
  Node gc = Node::container(7, 4);
  ASSERT_TRUE(row && column);
  EXPECT_EQ(row->direction, 0);
  EXPECT_EQ(column->direction, 1);
  auto* grid = dynamic_cast<Grid*>(g.widget.get());
  auto* grid_c = dynamic_cast<Grid*>(gc.widget.get());
  ASSERT_TRUE(grid && grid_c);
  EXPECT_EQ(grid->line_length, 3u);
  EXPECT_EQ(grid->column_major, 0);
  EXPECT_EQ(grid_c->column_major, 1);
  EXPECT_EQ(g.options.paints, 0);
  EXPECT_EQ(g.options.paints_children, 1);
  EXPECT_EQ(g.options.standalone_paint, 1);
  EXPECT_EQ(g.expansion, 0);
  EXPECT_EQ(g.id, 0u);
  // An empty optional adds no child, so a conditional child can stay inside a chain of calls.
  Node with_skip = Node::container(0).push_child(std::nullopt).push_child(Node::container(0));
  EXPECT_EQ(with_skip.children.size(), 1u);
}

struct TickCase {
  TickInterval interval;
  // Frame lengths in seconds, matched by index with the expected ticks.
  std::vector<float> frames;
  std::vector<bool> ticks;
};

// Elapsed time adds up until it reaches the interval, then restarts. For one second, 0.5 + 0.4 is
// too short, the next 0.1 reaches it and ticks, and the following 0.5 counts from zero. Ticking on
// every frame holds even for a frame of length 0.
TEST(AdvanceTick, FollowsTheIntervalAndRestartsFromZero) {
  const std::vector<TickCase> cases = {
      {TickInterval::never(), {1, 1}, {false, false}},
      {TickInterval::every_frame(), {0, 0.01f}, {true, true}},
      {TickInterval::every(Duration{1, 0}), {0.5f, 0.4f, 0.1f, 0.5f}, {false, false, true, false}},
      {TickInterval::every(Duration::from_secs_f32(0.5f)), {0.3f, 0.3f, 0.3f, 0.3f},
       {false, true, false, true}},
  };
  for (const auto& c : cases) {
    Node n;
    n.options.tick_interval = c.interval;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      // Exact decimal steps: 0.1 s is 100 ms here, not its float rounding.
      const Duration d = Duration::from_nanos(static_cast<std::uint64_t>(c.frames[i] * 1000 + 0.5f) * 1'000'000);
      EXPECT_EQ(advance_tick(n, d), c.ticks[i]) << i;
    }
  }
  Node n;
  n.options.tick_interval = TickInterval::every(Duration{1, 0});
  EXPECT_FALSE(advance_tick(n, Duration::from_millis(300)));
  EXPECT_EQ(n.tick_elapsed, Duration::from_millis(300));
  // 300 + 700 ms equals the interval exactly, which is enough to tick.
  EXPECT_TRUE(advance_tick(n, Duration::from_millis(700)));
  EXPECT_EQ(n.tick_elapsed, Duration{});
}

TEST(AdvanceTickDeathTest, OverflowStops) {
  Node n;
  n.options.tick_interval = TickInterval::every(Duration{UINT64_MAX, 999'999'999});
  // The nanoseconds add to 1.1 s, and the carried second no longer fits into seconds that are
  // already at their maximum. The interval is just as extreme, so this elapsed time is still below
  // it.
  n.tick_elapsed = Duration{UINT64_MAX, 500'000'000};
  EXPECT_DEATH(advance_tick(n, Duration{0, 600'000'000}), "overflow when adding durations");
}

}  // namespace
}  // namespace orvel
