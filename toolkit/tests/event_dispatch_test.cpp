/*
 * Checks how pointer, track and focus events travel through a tree of recording widgets. Hit
 * testing finds a node path from a point. A capture then stores such a path in a slot, and
 * delivery walks that path from its deepest node towards the root until a widget stops or claims
 * the event. The probes, the routing state, the input state and one shared log work together: a
 * test sets a capture and an input track, delivers an event, then compares the log line by line.
 * Tree geometry is in 1/256 pixel, while event coordinates are whole pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "toolkit/layer.h"

namespace orvel {
namespace {

constexpr std::int32_t px(std::int32_t v) { return v * 256; }

using Log = std::shared_ptr<std::vector<std::string>>;

// Records every call it receives and answers pointer events with a fixed result.
struct Probe : WidgetOf<Probe> {
  // The log is shared by all probes of a tree, so its order is the order of calls across nodes. A
  // line reads name, kind, optional " h" if an earlier node handled the event, capture state,
  // local x cut to an integer, and path length, as in "mid ptr h s0 @15 path1".
  std::string name;
  Log log;
  std::uint8_t pointer_mode = 1;
  std::uint8_t focusable = 0;
  std::uint8_t answer = 0;
  bool intercepts = false;

  Probe(std::string n, Log l) : name(std::move(n)), log(std::move(l)) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.pointer_mode = pointer_mode;
    o.focusable = focusable;
    return o;
  }
  bool intercepts_point(std::int32_t, std::int32_t, const LayoutRecord&) const override {
    return intercepts;
  }
  std::uint8_t handle_pointer(const NodeContext& ctx, const PointerEvent& e) override {
    log->push_back(name + (e.cancelled ? " cancel" : " ptr") + (e.handled ? " h" : "") +
                   " s" + std::to_string(e.capture_state) + " @" + std::to_string(int(e.x)) +
                   " path" + std::to_string(ctx.address.path.size()));
    return answer;
  }
  std::uint8_t handle_track_event(const NodeContext&, const TrackEvent& e) override {
    log->push_back(name + " track " + std::to_string(int(e.x)));
    return 0;
  }
  void on_focus_gained(const NodeContext&) override { log->push_back(name + " gained"); }
  void on_focus_lost(const NodeContext&) override { log->push_back(name + " lost"); }
};

// Builds a node without a build pass, so the pointer mode is written twice: to the widget, which
// reports it through options(), and to the node's own copy of the options. Positions are relative
// to the layer, not to the parent: a child at 20 inside a parent at 10 starts at 20.
Node probe(const std::string& name, const Log& log, LayoutRecord r, std::uint8_t mode = 1) {
  auto w = std::make_unique<Probe>(name, log);
  w->pointer_mode = mode;
  Node n(std::move(w));
  n.options.pointer_mode = mode;
  n.position = {r.x, r.y};
  n.size = {r.width, r.height};
  return n;
}

// The cast is unchecked, so the node must have been made by probe().
Probe& widget(Node& n) { return static_cast<Probe&>(*n.widget); }

TEST(HitTest, ClosedRectanglesTopmostChildAndInterception) {
  Log log = std::make_shared<std::vector<std::string>>();
  Node root = probe("root", log, {0, 0, px(100), px(100)}, 0);
  // In pixels, a spans 10 to 30 and b spans 20 to 40 on both axes, so they overlap between 20 and
  // 30. The mode 0 of "inert" and of the root keeps both from being pointer targets.
  root.push_child(probe("a", log, {px(10), px(10), px(20), px(20)}))
      .push_child(probe("b", log, {px(20), px(20), px(20), px(20)}))
      .push_child(probe("inert", log, {px(60), px(60), px(10), px(10)}, 0));
  root.children[0].push_child(probe("a0", log, {px(10), px(10), px(5), px(5)}));

  struct Case {
    std::int32_t x, y;
    std::optional<NodePath> expected;
  };
  // One unit is 1/256 pixel, so px(30) still lies on a's closed edge and px(30) + 1 is the first
  // value outside it. At y = 15 b cannot take the hit, since it starts at 20.
  const std::vector<Case> cases = {
      {px(30), px(15), NodePath::of({0})},           // right edge of a
      {px(15), px(30), NodePath::of({0})},           // bottom edge of a
      {px(25), px(25), NodePath::of({1})},           // overlap: the later sibling wins
      {px(12), px(12), NodePath::of({0, 0})},        // deepest match
      {px(65), px(65), std::nullopt},                // no pointer target there
      {px(30) + 1, px(15), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hit_test(root, c.x, c.y, is_pointer_target), c.expected);

  widget(root.children[0]).intercepts = true;  // a takes the hit from its child
  EXPECT_EQ(hit_test(root, px(12), px(12), is_pointer_target), NodePath::of({0}));
  // An empty path names the root and differs from nullopt, which means no hit. Interception wins
  // even though the root's mode 0 makes it no pointer target.
  widget(root).intercepts = true;  // root intercepts: the hit is the root itself
  EXPECT_EQ(hit_test(root, px(12), px(12), is_pointer_target), NodePath{});
}

struct Fixture : ::testing::Test {
  Log log = std::make_shared<std::vector<std::string>>();
  std::vector<Layer> layers;
  // The context refers to layers, routing and input, which tests go on changing after it is built,
  // so these members must stay declared before it.
  RoutingState routing;
  std::shared_ptr<std::uint64_t> ms = std::make_shared<std::uint64_t>(1000);
  // The clock reads a shared counter, so a test could move time by writing to *ms; it starts at
  // 1000 ms.
  InputState input{[ms = ms] { return Duration::from_millis(*ms); }};
  std::vector<LayerOp> ops;
  DispatchContext context{layers, routing, input};

  void SetUp() override {
    Layer layer;
    layer.root = std::make_unique<Node>(probe("root", log, {0, 0, px(100), px(100)}));
    layer.root->push_child(probe("mid", log, {px(10), px(10), px(50), px(50)}));
    layer.root->children[0].push_child(probe("leaf", log, {px(20), px(20), px(10), px(10)}));
    layers.push_back(std::move(layer));
    context.layer_ops = &ops;
    context.queue = std::make_shared<MessageQueue>();
  }
  Node& root() { return *layers[0].root; }
  Node& mid() { return root().children[0]; }
  Node& leaf() { return mid().children[0]; }
  // Points a slot at a path in the only layer. The table grows when needed, and entries skipped on
  // the way are default-constructed.
  void capture(std::size_t slot, NodePath path, std::uint8_t state = 0) {
    if (routing.captures.size() <= slot) routing.captures.resize(slot + 1);
    routing.captures[slot] = PointerCapture{{layers[0].id, path}, state};
  }
};

TEST_F(Fixture, PointerGoesDeepestFirstUpToTheRoot) {
  input.apply_pointer(TrackPointerKind::Mouse, 0, TrackPhase::Down, 25, 25);
  capture(0, NodePath::of({0, 0}));
  // The leaf's answer does not end the walk; it only sets the handled flag that mid and root then
  // see. Each node gets x relative to its own origin: 25 - 20 = 5 for the leaf, 25 - 10 = 15 for
  // mid and 25 for the root.
  widget(leaf()).answer = pointer_result::kHandled;
  EXPECT_TRUE(deliver_pointer(context, 0, PointerInput{25, 25}));
  EXPECT_EQ(*log, (std::vector<std::string>{"leaf ptr s0 @5 path2", "mid ptr h s0 @15 path1",
                                            "root ptr h s0 @25 path0"}));
}

TEST_F(Fixture, StopEndsDeliveryAsHandled) {
  input.apply_pointer(TrackPointerKind::Mouse, 0, TrackPhase::Down, 25, 25);
  capture(0, NodePath::of({0, 0}));
  widget(mid()).answer = pointer_result::kStop;
  EXPECT_TRUE(deliver_pointer(context, 0, PointerInput{25, 25}));
  // Leaf and mid were called, the root was not. Stopping alone makes the result true, though no
  // widget answered kHandled.
  EXPECT_EQ(log->size(), 2u);
  log->clear();
  widget(mid()).answer = 0;
  EXPECT_FALSE(deliver_pointer(context, 0, PointerInput{25, 25}));  // nobody handled it
}

TEST_F(Fixture, ClaimNarrowsTheCaptureAndSendsCancelledCopies) {
  input.apply_pointer(TrackPointerKind::Mouse, 0, TrackPhase::Down, 25, 25);
  capture(0, NodePath::of({0, 0}));
  widget(leaf()).answer = pointer_result::kHandled;
  // The claim ends the walk before the root, then the nodes called so far, the claiming one
  // included, get a cancelled copy. The copies carry no handled flag and still show state 0,
  // although the capture itself moves to state 1.
  widget(mid()).answer = pointer_result::kClaim;
  EXPECT_TRUE(deliver_pointer(context, 0, PointerInput{25, 25}));
  EXPECT_EQ(*log, (std::vector<std::string>{"leaf ptr s0 @5 path2", "mid ptr h s0 @15 path1",
                                            "leaf cancel s0 @5 path2", "mid cancel s0 @15 path1"}));
  EXPECT_EQ(routing.captures[0].state, 1);
  EXPECT_EQ(routing.captures[0].target.path, NodePath::of({0}));

  log->clear();
  // In state 1 the capture belongs to mid alone: neither the leaf below nor the root above is
  // called, and x is 30 - 10 = 20.
  widget(mid()).answer = pointer_result::kHandled;
  input.apply_pointer(TrackPointerKind::Mouse, 0, TrackPhase::Drag, 30, 30);
  EXPECT_TRUE(deliver_pointer(context, 0, PointerInput{30, 30}));
  EXPECT_EQ(*log, (std::vector<std::string>{"mid ptr s1 @20 path1"}));
}

TEST_F(Fixture, NoContactOrNoCaptureReachesNobody) {
  capture(0, NodePath::of({0, 0}));
  EXPECT_FALSE(deliver_pointer(context, 0, PointerInput{25, 25}));  // no track yet
  input.apply_pointer(TrackPointerKind::Mouse, 1, TrackPhase::Hover, 25, 25);
  capture(1, NodePath::of({0, 0}));
  EXPECT_FALSE(deliver_pointer(context, 1, PointerInput{25, 25}));  // track without contact
  EXPECT_FALSE(deliver_pointer(context, 7, PointerInput{25, 25}));  // slot outside the table
  // Mid has a single child, so index 3 does not resolve. Delivery then calls no node at all, not
  // even the valid part of the path.
  capture(2, NodePath::of({0, 3}));
  input.apply_pointer(TrackPointerKind::Mouse, 2, TrackPhase::Down, 25, 25);
  EXPECT_FALSE(deliver_pointer(context, 2, PointerInput{25, 25}));  // unresolved path
  EXPECT_TRUE(log->empty());
}

TEST_F(Fixture, TrackEventsReachEveryNodeOfTheChain) {
  capture(0, NodePath::of({0, 0}));
  TrackEvent e;
  e.track_id = 0;
  e.x = 25;
  // Track ids select the capture slot. Slot 3 does not exist, so this event is dropped without
  // disturbing the other one.
  TrackEvent nobody;
  nobody.track_id = 3;
  // No input track is set up here: unlike deliver_pointer, this needs only the capture. Each probe
  // returns 0 and the walk still goes on to the root.
  deliver_track_events(context, {e, nobody});
  EXPECT_EQ(*log, (std::vector<std::string>{"leaf track 5", "mid track 15", "root track 25"}));
}

TEST_F(Fixture, FocusChangesNotifyOldAndNewOnce) {
  const NodeAddress a{layers[0].id, NodePath::of({0})};
  const NodeAddress b{layers[0].id, NodePath::of({0, 0})};
  update_focus(context, a);
  update_focus(context, a);  // same target: nothing
  // The old target hears of its loss before the new one hears of its gain.
  update_focus(context, b);
  update_focus(context, std::nullopt);
  update_focus(context, std::nullopt);
  EXPECT_EQ(*log, (std::vector<std::string>{"mid gained", "mid lost", "leaf gained", "leaf lost"}));
  EXPECT_FALSE(routing.focus_target);
}

TEST_F(Fixture, NodeMessageMarksTheLayer) {
  // Resetting the flags first keeps whatever the fixture left behind from satisfying the check.
  layers[0].flags = {};
  layers[0].mark_for_node_message();
  EXPECT_TRUE(layers[0].flags.needs_rebuild && layers[0].flags.needs_layout &&
              layers[0].flags.needs_placement && layers[0].flags.needs_paint &&
              layers[0].flags.needs_render);
}

}  // namespace
}  // namespace orvel
