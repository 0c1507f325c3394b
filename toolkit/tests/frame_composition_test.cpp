/*
 * Checks how the overlay shape list of each layer is composed from the node tree and the routing
 * state. The hovered node and the captured ones are repainted into it, and the overlay pass adds
 * what each node draws on top. Marker widgets write what their painter showed them into a shared
 * log and encode the paint mode in the shape colour, so tests can compare both the calls and the
 * resulting shapes. The new list is compared with the previous one, and the layer is marked for
 * rendering only when they differ.
 */
#include <gtest/gtest.h>

#include "toolkit/application_driver.h"
#include "toolkit/painter.h"
#include "toolkit/widget.h"

namespace orvel {
namespace {

// What a node saw while the overlay pass or a repaint painted it.
struct Seen {
  std::string what;
  std::uint8_t mode = 0;
  bool focused = false;
  // Only overlay entries record the painter's clip state; a repaint writes zeros here, so
  // comparing repaints says nothing about clipping.
  std::uint32_t clip_count = 0;
  std::uint32_t clip_mask = 0;
  std::uint64_t identity = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};
// Lets GoogleTest print readable entries when a comparison fails. It must stay in the namespace of
// Seen to be found.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.what << " mode " << int(s.mode) << (s.focused ? " focused" : "") << " clips "
            << s.clip_count << "/" << s.clip_mask << " identity " << s.identity;
}

// Paints a shape coloured by its mode when repainted, a draw event and a clip beside it,
// and one overlay shape.
struct Marker : WidgetOf<Marker> {
  std::string name;
  std::shared_ptr<std::vector<Seen>> log;
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.paints = 1;
    o.pointer_mode = 1;
    return o;
  }
  void paint(Painter& p, std::uint8_t mode) override {
    log->push_back({name, mode, p.focused, 0, 0, p.identity});
    ShapeStyle style;
    // The mode sits in the low bits of an opaque colour, so mode 2 gives 0xFF000002 and
    // shapes_of_mode can find it later.
    style.color_primary = 0xFF000000u | mode;
    p.push_shape(0, 0, 256, 256, style);
    p.push_draw_event(256, 256, nullptr);
    // The pop is tied to a successful push; an unconditional pop could unbalance the painter's
    // clip stack.
    if (p.push_clip_rect(NodeClip{0, 0, 256, 256, {}}, {0, 0})) p.pop_clip();
  }
  void paint_overlay(Painter& p) override {
    log->push_back({name + " overlay", 0, p.focused, static_cast<std::uint32_t>(p.frame.clip_count),
                    p.frame.clip_mask, p.identity});
    ShapeStyle style;
    style.color_primary = 0xFF0000AAu;
    p.push_shape(0, 0, 256, 256, style);
  }
};

struct Fixture {
  std::shared_ptr<std::vector<Seen>> log = std::make_shared<std::vector<Seen>>();
  std::vector<Layer> layers;
  RoutingState routing;

  // Fills in by hand what the tests need from a built node: options, address, size and id. The
  // path must match the place where the node is then inserted, and the id is derived from the name
  // so that tests can recompute it with node_id.
  Node marker(const std::string& name, std::uint64_t layer, NodePath path) {
    auto widget = std::make_unique<Marker>();
    widget->name = name;
    widget->log = log;
    Node n(std::move(widget));
    n.options = *n.widget->options(nullptr);
    n.address = {layer, path};
    n.size = {10 * 256, 10 * 256};
    n.id = node_id(name);
    return n;
  }

  // A root with two children "a" and "b".
  Fixture() {
    // The node addresses take the layer's id before the layer is moved into the vector, and at()
    // reads it afterwards; routing targets resolve only because both are the same.
    Layer layer;
    layer.root = std::make_unique<Node>(marker("root", layer.id, {}));
    layer.root->children.push_back(marker("a", layer.id, NodePath::of({0})));
    layer.root->children.push_back(marker("b", layer.id, NodePath::of({1})));
    layers.push_back(std::move(layer));
  }
  Layer& layer() { return layers[0]; }
  NodeAddress at(std::initializer_list<std::uint16_t> path) { return {layer().id, NodePath::of(path)}; }
  // Separates repaints from overlay calls by the word "overlay" in the entry, so no marker may
  // have that word in its name.
  std::vector<Seen> repaints() const {
    std::vector<Seen> out;
    for (const Seen& s : *log)
      if (s.what.find("overlay") == std::string::npos) out.push_back(s);
    return out;
  }
  // Counts by exact colour. The overlay shape's 0xFF0000AA would be counted as mode 0xAA, which no
  // test here uses.
  std::size_t shapes_of_mode(std::uint8_t mode) const {
    std::size_t n = 0;
    for (const Shape& s : layers[0].overlay) n += s.color_primary == (0xFF000000u | mode);
    return n;
  }
};

TEST(ComposeLayerShapes, RepaintsHoverAndCapturesAloneAndStripsTheirEvents) {
  Fixture f;
  f.routing.hover_target = f.at({0});
  // Captures in states 0 and 1 are repainted with mode 2, in slot order, while the root's state 2
  // is passed over. Node a is both hovered and captured, so it is painted twice: first with mode
  // 1, then with mode 2.
  f.routing.captures = {{f.at({1}), 0}, {f.at({0}), 1}, {f.at({}), 2}};
  f.routing.focus_target = f.at({1});
  compose_layer_shapes(f.layers, f.routing, nullptr);

  const std::uint64_t a = node_id("a"), b = node_id("b");
  EXPECT_EQ(f.repaints(), (std::vector<Seen>{{"a", 1, false, 0, 0, a}, {"b", 2, true, 0, 0, b},
                                             {"a", 2, false, 0, 0, a}}));
  EXPECT_EQ(f.shapes_of_mode(1), 1u);
  EXPECT_EQ(f.shapes_of_mode(2), 2u);
  // Each repaint drew a shape and a draw-event placeholder; only the shapes remain.
  EXPECT_EQ(f.layer().overlay.size(), 3u + 3u);  // three repaints, three overlays
  // Neither of Marker's own colours is 0xFFFFFFFF, so a shape with that colour could only come
  // from something the widget did not colour itself.
  for (const Shape& s : f.layer().overlay) EXPECT_NE(s.color_primary, 0xFFFFFFFFu);
  EXPECT_TRUE(f.layer().flags.needs_overlay);
  EXPECT_TRUE(f.layer().flags.needs_render);
  EXPECT_TRUE(f.layer().shapes.overlay_dirty);
}

TEST(ComposeLayerShapes, HoverWaitsWhileTheLayerAnimatesButCapturesDoNot) {
  Fixture f;
  // One track is enough to make the layer count as animating.
  f.layer().shapes.tracks.push_back(AnimationTrack{});
  f.routing.hover_target = f.at({0});
  f.routing.captures = {{f.at({1}), 0}};
  compose_layer_shapes(f.layers, f.routing, nullptr);
  EXPECT_EQ(f.shapes_of_mode(1), 0u);
  EXPECT_EQ(f.shapes_of_mode(2), 1u);

  // Settled: the hovered node is repainted on top.
  f.layer().shapes.tracks.clear();
  // Without clearing the log, the first entry would be b's repaint from the earlier pass rather
  // than a's.
  f.log->clear();
  compose_layer_shapes(f.layers, f.routing, nullptr);
  EXPECT_EQ(f.shapes_of_mode(1), 1u);
  ASSERT_FALSE(f.repaints().empty());
  EXPECT_EQ(f.repaints()[0].what, "a");

  // A target in a layer without a root repaints nothing.
  f.layer().root.reset();
  compose_layer_shapes(f.layers, f.routing, nullptr);
  EXPECT_TRUE(f.layer().overlay.empty());
}

TEST(ComposeLayerShapes, OverlaysSeeTheirNodesClipStateIdentityAndFocus) {
  Fixture f;
  Node& a = f.layer().root->children[0];
  // The overlay pass starts each node's painter from the clip state saved on that node. Only a
  // gets one, so root and b show that it does not leak to other nodes.
  a.saved_clip_count = 3;
  a.saved_clip_mask = 0b101;
  f.routing.focus_target = f.at({0});
  compose_layer_shapes(f.layers, f.routing, nullptr);

  EXPECT_EQ(*f.log, (std::vector<Seen>{{"root overlay", 0, false, 0, 0, node_id("root")},
                                       {"a overlay", 0, true, 3, 0b101, node_id("a")},
                                       {"b overlay", 0, false, 0, 0, node_id("b")}}));
  // Without a current clip bank the overlay shapes lose their clipping.
  ASSERT_EQ(f.layer().overlay.size(), 3u);
  for (const Shape& s : f.layer().overlay) {
    EXPECT_EQ(s.clip_bitmask, 0u);
    EXPECT_EQ(s.clip_bank, 0u);
  }

  // With one they keep the node's mask and take the layer's bank.
  f.layer().shapes.current_bank = 4;
  f.layer().flags = {};
  compose_layer_shapes(f.layers, f.routing, nullptr);
  ASSERT_EQ(f.layer().overlay.size(), 3u);
  // Shapes follow the order root, a, b, so index 1 is the one drawn by a.
  EXPECT_EQ(f.layer().overlay[1].clip_bitmask, 0b101u);
  for (const Shape& s : f.layer().overlay) EXPECT_EQ(s.clip_bank, 4u);
  EXPECT_TRUE(f.layer().flags.needs_overlay);

  // The same overlay again changes nothing.
  f.layer().flags = {};
  // Both the flags and this mark are still set from the pass before and have to be reset, or the
  // checks below would read old values.
  f.layer().shapes.overlay_dirty = false;
  compose_layer_shapes(f.layers, f.routing, nullptr);
  EXPECT_FALSE(f.layer().flags.needs_overlay);
  EXPECT_FALSE(f.layer().flags.needs_render);
  EXPECT_FALSE(f.layer().shapes.overlay_dirty);
}

}  // namespace
}  // namespace orvel
