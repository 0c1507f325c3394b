/*
 * Runs the application driver one frame at a time through a harness that stands in for the
 * platform, the application and the clock. A test usually reports a window size, runs frames, then
 * pushes messages, layer operations or pointer input and checks what the next frame did with them.
 * Messages and layer operations take effect in a frame, not when they are pushed, so the order of
 * size(), the push and frame() matters. The result of frame() tells whether a redraw is due, and
 * wants_frames() whether the loop has to go on. Layout values in the layers are in 1/256 of a
 * pixel, while the harness takes pixels.
 */
#include "toolkit/application_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver_harness.h"
#include "toolkit/frame_pacing.h"
#include "toolkit/scroll_container.h"

namespace orvel {
namespace {

using test::Named;
using test::Harness;
using test::TestDelegate;

// Makes a layer holding a single 50 x 50 box. Its known size lets a test work out the exact
// offset, and with the default of 0 for animate_rebuilds the layer is removed without a fade.
Layer plain_layer(std::string name, std::uint8_t animate_rebuilds = 0) {
  Layer layer(std::move(name), std::make_unique<test::Root>([] {
                std::vector<Node> out;
                out.push_back(Node(std::make_unique<test::Box>(50, 50, test::kPanelColor)));
                return out;
              }));
  // Placement 1 centres the root in the window.
  layer.placement = 1;
  layer.animate_rebuilds = animate_rebuilds;
  return layer;
}

TEST(ApplicationDriver, NothingHappensBeforeTheFirstSizeReport) {
  Harness h;
  // With no size reported the frame does nothing at all: the title is not set, the application is
  // not updated and the layer stays at lifecycle 0. The first frame after a size report moves it
  // to 1.
  EXPECT_FALSE(h.frame());
  EXPECT_TRUE(h.platform.titles.empty());
  EXPECT_EQ(h.app->updates, 0);
  EXPECT_EQ(h.driver->layers[0].lifecycle, 0);

  h.size(400, 300);
  EXPECT_TRUE(h.frame());
  EXPECT_EQ(h.platform.titles, std::vector<std::string>{"Test"});
  EXPECT_EQ(h.driver->layers[0].lifecycle, 1);
  EXPECT_FALSE(h.driver->layers[0].shapes.output.shapes.empty());
}

TEST(ApplicationDriver, DisplayScaleRebuildsAtlasesOnlyWhenTheScaleChanges) {
  Harness h;
  h.size(400, 300);
  h.frame();
  EXPECT_FALSE(h.driver->needs_relayout);
  // The address serves as the identity of the atlas: as long as it stays the same, no new atlas
  // was made.
  const auto* atlas = h.driver->resources->glyph_atlases[0].get();

  h.size(400, 300);
  EXPECT_FALSE(h.driver->needs_relayout);
  // A new width at the same scale needs a new layout, but the glyphs keep their pixel size, so the
  // atlas is kept.
  h.size(500, 300);
  EXPECT_TRUE(h.driver->needs_relayout);
  EXPECT_EQ(h.driver->resources->glyph_atlases[0].get(), atlas);

  // The size is passed in 1/256 pixel units here and equals the one already set, so the scale is
  // the one thing that changes.
  h.driver->set_display_scale(500 * 256, 300 * 256, 2.0f);
  EXPECT_NE(h.driver->resources->glyph_atlases[0].get(), atlas);
  EXPECT_EQ(h.driver->resources->font_scales[0].display_scale, 2.0f);
  // Each atlas keeps its set and cell scale: 16, 24 and 32-unit cells.
  for (std::size_t i = 0; i < 3; ++i) {
    auto atlas = h.driver->resources->glyph_atlases[i]->borrow();
    EXPECT_EQ(atlas->large, i == 1) << i;
    EXPECT_EQ(atlas->scale, i == 2 ? 2 : 1) << i;
  }
  EXPECT_EQ(h.driver->display_scale, 2.0f);
}

TEST(ApplicationDriver, QuitAndFileRequestsAreLostWhileTheQueueIsHeldAndShouldQuitLatches) {
  Harness h;
  {
    // Holding the queue for writing makes the driver's own attempt to write fail. It then drops
    // the request with a message on stderr instead of waiting, which would hang here because the
    // same thread holds the queue. The inner scope must end before the requests are repeated
    // below.
    auto held = h.driver->message_queue->write();
    ASSERT_TRUE(held);
    ::testing::internal::CaptureStderr();
    h.driver->request_quit();
    h.driver->open_file(PersistentFile::file_system("/tmp/a.orv"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Message queue busy: quit request dropped\nMessage queue busy: file request dropped\n");
    EXPECT_TRUE(held.value()->empty());
  }
  h.driver->request_quit();
  h.driver->open_file(PersistentFile::file_system("/tmp/a.orv"));
  h.size(400, 300);
  h.frame();
  EXPECT_EQ(*h.app->handled, (std::vector<std::string>{"quit", "open a.orv"}));

  EXPECT_FALSE(h.driver->should_quit());
  // Once should_quit() has returned true it goes on doing so, even after the application takes its
  // answer back.
  h.app->quit = true;
  EXPECT_TRUE(h.driver->should_quit());
  h.app->quit = false;
  EXPECT_TRUE(h.driver->should_quit());
}

TEST(ApplicationDriver, NodeMessageOutputsAreHandledBeforeOlderMessages) {
  auto self = std::make_shared<NodeAddress>();
  // The log belongs to the harness's application, which does not exist yet. The view function
  // captures the pointer by reference, so it has to be filled in before the frame that builds the
  // receiver.
  std::shared_ptr<std::vector<std::string>> log;
  Harness h([&] {
    std::vector<Node> out;
    out.push_back(Node(std::make_unique<test::Receiver>(log, self)));
    return out;
  });
  log = h.app->handled;
  // The receiver's address is known once the layer has been built, hence a first frame before the
  // messages. The receiver shares the address object, so the value stored afterwards reaches it
  // too.
  h.size(400, 300);
  h.frame();
  *self = NodeAddress{h.driver->layers[0].id, NodePath::of({0})};
  {
    auto queue = h.driver->message_queue->write();
    queue.value()->push_back(std::make_unique<NodeMessage>(std::make_unique<Named>("N1"), *self));
    queue.value()->push_back(std::make_unique<Named>("B"));
  }
  h.frame();
  // What N1 gives rise to (C, D and N2) goes ahead of B, although B was queued before any of them
  // existed.
  EXPECT_EQ(*log, (std::vector<std::string>{"N1", "C", "D", "N2", "B"}));
}

// Slow messages never hold the window: once a frame's messages took the budget the rest wait for
// the next frame, in order and ahead of what came meanwhile, and frames keep coming until they
// are handled.
TEST(ApplicationDriver, AFrameLeavesTheMessagesPastItsTimeForTheNext) {
  Harness h;
  h.size(400, 300);
  h.settle();
  // The handler moves the harness's clock itself, so the time a message takes is exact and the
  // test does not sleep: 150 ms for "slow", 40 ms for any other.
  h.app->on_handle = [&](const std::string& name) { *h.ms += name == "slow" ? 150 : 40; };
  const auto queue = [&](std::initializer_list<const char*> names) {
    auto q = h.driver->message_queue->write();
    for (const char* n : names) q.value()->push_back(std::make_unique<Named>(n));
  };
  queue({"slow", "a", "b"});
  h.frame();
  EXPECT_EQ(*h.app->handled, (std::vector<std::string>{"slow"}));  // one is always handled
  EXPECT_TRUE(h.driver->wants_frames());

  queue({"c"});
  h.frame();
  EXPECT_EQ(*h.app->handled, (std::vector<std::string>{"slow", "a", "b", "c"}));  // 80 ms before c
  // Four messages of 40 ms: the clock stands at 40, 80 and 120 ms after d, e and f, so g is left
  // over. With the four handled earlier the log then holds 4 + 3 = 7 names.
  queue({"d", "e", "f", "g"});
  h.frame();
  EXPECT_EQ(h.app->handled->size(), 7u);  // d, e, f: past 100 ms after the third
  h.frame();
  EXPECT_EQ(h.app->handled->back(), "g");
  EXPECT_TRUE(h.driver->deferred_messages.empty());
}

TEST(ApplicationDriver, NodeMessagesForMissingLayersInvalidateNothing) {
  Harness h;
  h.size(400, 300);
  h.settle();
  const int builds = *h.builds;
  // The id is 999 above that of the layer on screen, so the address leads to no layer. The message
  // must neither cause a redraw nor a rebuild.
  h.driver->message_queue->write().value()->push_back(
      std::make_unique<NodeMessage>(std::make_unique<Named>("x"), NodeAddress{h.driver->layers[0].id + 999, {}}));
  EXPECT_FALSE(h.frame());
  EXPECT_EQ(*h.builds, builds);
}

TEST(ApplicationDriver, AcceptedMessagesRebuildEveryLayer) {
  Harness h;
  h.size(400, 300);
  h.settle();
  const int builds = *h.builds;
  // The application's answer decides: a message it accepts may have changed its state, so the
  // views are built again. There is one layer here, hence one more build.
  h.app->accepts = true;
  h.driver->message_queue->write().value()->push_back(std::make_unique<Named>("m"));
  EXPECT_TRUE(h.frame());
  EXPECT_EQ(*h.builds, builds + 1);
}

TEST(ApplicationDriver, LayerOperationsApplyAsOneBatch) {
  Harness h;
  h.size(400, 300);
  h.frame();
  Layer a = plain_layer("a");
  Layer b = plain_layer("b");
  // The id is read before the layer is moved into its operation, because the close operations need
  // it afterwards.
  const std::uint64_t a_id = a.id;
  LayerOp close_a = LayerOp::close();
  // With names_layer set, the operation closes the layer with the given id.
  close_a.names_layer = 1;
  close_a.layer_id = a_id;
  h.driver->pending_layer_ops.push_back(LayerOp::open(std::make_unique<Layer>(std::move(a))));
  h.driver->pending_layer_ops.push_back(LayerOp::open(std::make_unique<Layer>(std::move(b))));
  h.driver->pending_layer_ops.push_back(std::move(close_a));  // opened in the same batch: ignored
  EXPECT_TRUE(h.frame());
  ASSERT_EQ(h.driver->layers.size(), 3u);
  EXPECT_EQ(h.driver->layers[1].name, "a");
  EXPECT_EQ(h.driver->layers[2].name, "b");
  EXPECT_EQ(h.driver->layers[1].lifecycle, 1);
  // A 50 pixel box centred in 400 x 300 starts at (400 - 50) / 2 = 175 and (300 - 50) / 2 = 125.
  EXPECT_EQ(h.driver->layers[1].root->offset, (Size2{175 * 256, 125 * 256}));

  // Without animated rebuilds a closed layer goes in the frame that closes it.
  LayerOp close_again = LayerOp::close();
  close_again.names_layer = 1;
  close_again.layer_id = a_id;
  h.driver->pending_layer_ops.push_back(std::move(close_again));
  EXPECT_TRUE(h.frame());
  ASSERT_EQ(h.driver->layers.size(), 2u);
  EXPECT_EQ(h.driver->layers[1].name, "b");
}

TEST(ApplicationDriver, AnOpenedLayerIsAnchoredAtItsOriginAsWindowFractions) {
  Harness h;
  // The window is set directly in layout units, so the fractions come out exact: 1000 / 4000 and
  // 500 / 2000 are both 0.25. The size of the origin is kept in units, not as a fraction.
  h.driver->set_display_scale(4000, 2000, 1.0f);
  h.frame();
  LayerOp open = LayerOp::open(std::make_unique<Layer>(plain_layer("popup")));
  open.origin = LayoutRecord{1000, 500, 64, 32};
  h.driver->pending_layer_ops.push_back(std::move(open));
  h.frame();
  ASSERT_EQ(h.driver->layers.size(), 2u);
  ASSERT_TRUE(h.driver->layers[1].anchor);
  const LayerAnchor& anchor = *h.driver->layers[1].anchor;
  EXPECT_EQ(anchor.fx, 0.25f);
  EXPECT_EQ(anchor.fy, 0.25f);
  EXPECT_EQ(anchor.width, 64);
  EXPECT_EQ(anchor.height, 32);

  // Truncated to 1/256 of the window; an empty window gives 0.
  const LayerAnchor truncated = anchor_from_origin({1001, 5, 0, 0}, 3000, 0);
  EXPECT_EQ(truncated.fx, 85.0f / 256.0f);
  EXPECT_EQ(truncated.fy, 0.0f);
}

// Checks the placement arithmetic alone, without a driver. Whole numbers stand for layout units
// here, so a centred 200 x 300 root in 1024 x 768 lands at (412, 234). Odd remainders round down:
// (1000 - 1201) / 2 gives -101, not -100.
TEST(ApplicationDriver, RootPlacement) {
  const Size2 window{1024, 768};
  // The offset the root had before. It comes back unchanged when placement 2 has no anchor to work
  // from.
  const Size2 keep{7, 9};
  struct Case {
    const char* what;
    std::uint32_t placement;
    std::int32_t gap;
    std::optional<LayerAnchor> anchor;
    Size2 window, root, expected;
  };
  // Placement 2 with the anchor at 0.875: its corner is (896, 672), and 704 + 300 passes the
  // bottom edge, so the root goes above at 672 - 300 = 372, with its right edge at 896 + 64 = 960
  // and thus its left at 760. A root that fits nowhere is pushed back by the overhang, 1024 - 1000
  // = 24. Placements 3 and 5 put a root wider than the window flush with the right edge, 1024 -
  // 1100 = -76, where centring would give -38.
  const Case cases[] = {
      {"fill", 0, 0, std::nullopt, window, {200, 300}, {0, 0}},
      {"centred", 1, 0, std::nullopt, window, {200, 300}, {412, 234}},
      {"centred, wider than the window", 1, 0, std::nullopt, {1000, 800}, {1201, 800}, {-101, 0}},
      {"beside, too low: above and right-aligned", 2, 0, LayerAnchor{0.875f, 0.875f, 64, 32}, window, {200, 300},
       {760, 372}},
      {"beside, below when it fits", 2, 0, LayerAnchor{0.125f, 0.125f, 64, 32}, window, {200, 300}, {128, 128}},
      {"beside, nothing fits: first largest, pushed in", 2, 0, LayerAnchor{0.5f, 0.5f, 0, 0}, window, {1000, 700},
       {24, 68}},
      {"beside without anchor keeps its offset", 2, 0, std::nullopt, window, {200, 300}, keep},
      {"above or below, tie goes above", 3, 0, LayerAnchor{0.25f, 0.5f, 10, 0}, window, {200, 100}, {412, 284}},
      {"above or below, more room below", 3, 8, LayerAnchor{0.25f, 0.125f, 10, 0}, window, {200, 200}, {412, 104}},
      {"above or below, wider than the window", 3, 0, LayerAnchor{0.25f, 0.5f, 10, 0}, window, {1100, 100},
       {-76, 284}},
      {"on the point", 4, 0, LayerAnchor{0.0f, 0.0f, 0, 0}, window, {200, 100}, {412, 334}},
      {"on the point, larger than the window", 5, 0, LayerAnchor{0.0f, 0.0f, 0, 0}, window, {1100, 100},
       {-76, 334}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_layer_root(c.placement, c.gap, c.anchor, c.window, c.root, keep), c.expected) << c.what;
  }
}

TEST(ApplicationDriver, AnIdleFrameAsksForNoRedrawAndNoFurtherFrames) {
  Harness h;
  h.size(400, 300);
  // The first frame draws and asks for one more. That one finds nothing to do and ends the run,
  // and even five seconds later nothing has to be drawn.
  EXPECT_TRUE(h.frame());
  EXPECT_TRUE(h.driver->wants_frames());
  EXPECT_FALSE(h.frame());
  EXPECT_FALSE(h.driver->wants_frames());
  EXPECT_FALSE(h.frame(5000));
  EXPECT_FALSE(h.driver->wants_frames());

  h.pointer(120, 16, PointerPhase::Hover);  // over "open": its overlay changes
  EXPECT_TRUE(h.frame());
  EXPECT_TRUE(h.driver->wants_frames());
  EXPECT_FALSE(h.frame());
  EXPECT_FALSE(h.driver->wants_frames());
}

// A widget ticking on every frame: it moves for `moves` more ticks and marks its layer for
// rendering, else it only looks (as a control following outside state does).
struct Mover : WidgetOf<Mover> {
  // Shared with the test, which sets the number of moves while the widget is already part of a
  // layer.
  std::shared_ptr<int> moves = std::make_shared<int>(0);
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.tick_interval = TickInterval::every_frame();
    return o;
  }
  void tick(const NodeContext& context, Duration) override {
    if (*moves <= 0) return;
    --*moves;
    // This flag is what makes the frame count as movement. A tick that returns before it lets the
    // loop rest, although the widget ticks on every frame.
    context.event.flags->needs_render = true;
  }
};
// Has a periodic tick and nothing else, so it sets the limit of how long an idle loop may wait.
struct EveryHalfSecond : WidgetOf<EveryHalfSecond> {
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.tick_interval = TickInterval::every(Duration::from_millis(500));
    return o;
  }
};
// A hook that paints a fixed decoration and never moves.
struct Decoration final : NodeHook {
  std::unique_ptr<NodeHook> clone_box() const override { return std::make_unique<Decoration>(*this); }
  void paint(Painter& painter) override {
    ShapeStyle style;
    style.color_primary = test::kButtonColor;
    painter.push_shape(0, 0, painter.node_frame.width, painter.node_frame.height, style);
  }
};

// Widgets that tick on every frame or carry hooks ask for frames only while something moves:
// at rest the loop may wait, at most until the next periodic tick.
TEST(ApplicationDriver, FramesFollowOnlyWhileSomethingMoves) {
  auto moves = std::make_shared<int>(0);
  Harness h([moves] {
    Node column = Node::container(1);
    // A 100 px scroll viewport over 3000 px of content.
    Node scroll(std::make_unique<ScrollContainer>());
    scroll.with_id("scroll");
    scroll.min_override = scroll.preferred_override = Size2{200 * 256, 100 * 256};
    Node content;
    content.min_override = content.preferred_override = Size2{200 * 256, 3000 * 256};
    scroll.push_child(std::move(content));
    column.push_child(std::move(scroll));
    Node decorated(std::make_unique<test::Box>(40, 40, 0u));
    // The same kind of hook is added to both lists, since the mere presence of a paint or an
    // update hook must not keep frames coming.
    decorated.paint_hooks.push_back(std::make_unique<Decoration>());
    decorated.update_hooks.push_back(std::make_unique<Decoration>());
    column.push_child(std::move(decorated));
    auto mover = std::make_unique<Mover>();
    mover->moves = moves;
    column.push_child(Node(std::move(mover)));
    column.push_child(Node(std::make_unique<EveryHalfSecond>()));
    std::vector<Node> out;
    out.push_back(std::move(column));
    return out;
  });
  h.size(400, 300);
  h.settle();
  EXPECT_FALSE(h.frame());
  EXPECT_FALSE(h.driver->wants_frames());
  const std::optional<Duration> next_tick = next_periodic_tick(h.driver->layers);
  ASSERT_TRUE(next_tick.has_value());
  // The wait lies above zero, or the loop would spin, and does not exceed the half second of the
  // one periodic widget.
  EXPECT_GT(*next_tick, Duration{});
  EXPECT_LE(*next_tick, Duration::from_millis(500));

  // A widget that moves asks for the frames of its movement, and no more.
  *moves = 3;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(h.frame()) << i;
    EXPECT_TRUE(h.driver->wants_frames()) << i;
  }
  // No moves are left, so the tick in this frame marks nothing and the requests for frames stop.
  h.frame();
  EXPECT_FALSE(h.driver->wants_frames());

  // A fling runs frames until the content comes to rest, then the loop may wait again.
  Node* scroll = h.find("scroll");
  ASSERT_NE(scroll, nullptr);
  // The pointer goes from 90 to 10 in four steps of 20 pixels, 10 ms apart, and is released while
  // still at speed. The drag itself covers 80 pixels, so an offset beyond -100 pixels shows that
  // the content coasted on.
  h.pointer(100, 90, PointerPhase::Down);
  for (int i = 1; i <= 4; ++i) {
    *h.ms += 10;
    h.pointer(100, 90 - 20.0f * i, PointerPhase::Drag);
  }
  h.pointer(100, 10, PointerPhase::Up);
  int frames = 0;
  // The limit keeps the test from hanging if the fling does not come to rest; the check below that
  // fewer than 1000 frames ran tells the two endings apart.
  for (; frames < 1000; ++frames) {
    h.frame();
    if (!h.driver->wants_frames()) break;
  }
  const auto& state = dynamic_cast<ScrollContainer&>(*h.find("scroll")->widget).state;
  EXPECT_EQ(state.mode, ScrollState::kIdle);
  EXPECT_LT(state.offset_y, -100 * 256);  // it travelled on after the release
  EXPECT_GT(frames, 5);
  EXPECT_LT(frames, 1000);
  EXPECT_FALSE(h.frame());
  EXPECT_FALSE(h.driver->wants_frames());
}

TEST(ApplicationDriver, AnIdleLayerIsCompactedOnceAfterTwoSeconds) {
  Harness h;
  h.size(400, 300);
  h.frame();
  Layer& ui = h.driver->layers[0];
  // 1900 ms stays short of the two seconds, and the 200 ms after it pass them. Compacting changes
  // nothing on screen, so that frame asks for no redraw.
  h.frame(1900);
  EXPECT_FALSE(ui.compacted);
  EXPECT_FALSE(h.frame(200));
  EXPECT_TRUE(ui.compacted);
  EXPECT_EQ(ui.idle.secs, 2u);
  h.frame(5000);
  EXPECT_EQ(ui.idle.secs, 2u);  // compacted: the clock stops

  h.app->accepts = true;  // a rebuild starts the clock again
  h.driver->message_queue->write().value()->push_back(std::make_unique<Named>("m"));
  h.frame(16);
  EXPECT_FALSE(ui.compacted);
  EXPECT_EQ(ui.idle, Duration::from_millis(16));
}

TEST(ApplicationDriver, APendingShareRunsAsAFileShareRequest) {
  Harness h;
  std::vector<PlatformRequest> ran;
  // Takes the place of the platform and collects the requests, so no file is really shared.
  h.driver->run_platform_requests = [&ran](std::vector<PlatformRequest> requests, SharedMessageQueue) {
    for (auto& r : requests) ran.push_back(std::move(r));
  };
  h.app->share = PersistentFile::file_system("/tmp/layer.png");
  h.size(400, 300);
  h.frame();
  // A second frame shows that the share is handed over once and not again on each frame.
  h.frame();
  ASSERT_EQ(ran.size(), 1u);
  // The index is checked first because std::get throws if the variant holds another type.
  ASSERT_EQ(ran[0].index(), 4u);
  EXPECT_EQ(std::get<ShareFileRequest>(ran[0]).file, PersistentFile::file_system("/tmp/layer.png"));
}

TEST(ApplicationDriver, AResizeRelaysOutEveryLayerWithoutRebuilding) {
  Harness h;
  h.size(400, 300);
  h.settle();
  const int builds = *h.builds;
  h.size(600, 300);
  EXPECT_TRUE(h.frame());
  EXPECT_EQ(*h.builds, builds);
  EXPECT_EQ(h.driver->layers[0].root->size[0], 600 * 256);
  // Nodes take their new places at once after a resize; an animation would trail behind the window
  // edge.
  EXPECT_FALSE(h.driver->layers[0].shapes.has_running_tracks());
}

TEST(ApplicationDriver, AClosedPopupFadesOutAndIsThenRemoved) {
  Harness h;
  h.size(400, 300);
  h.frame();
  h.tap("open");
  EXPECT_TRUE(h.frame());
  ASSERT_EQ(h.driver->layers.size(), 2u);
  Layer& popup = h.driver->layers[1];
  ASSERT_TRUE(popup.root);
  const Node& open = *h.find("open");
  // Below the button, left edges aligned (to 1/256 of the window).
  EXPECT_NEAR(popup.root->offset[0], open.position[0], 400);
  EXPECT_EQ(popup.root->offset[1], open.position[1] + open.size[1]);
  EXPECT_TRUE(popup.shapes.has_running_tracks());  // fading in
  h.settle();
  // The number of shapes in the fully shown popup, for comparison with what remains during the
  // fade.
  const std::size_t shown = h.driver->layers[1].shapes.output.shapes.size();
  ASSERT_GT(shown, 0u);

  h.tap(390, 290);  // outside: closes the popup
  EXPECT_TRUE(h.frame(16));
  ASSERT_EQ(h.driver->layers.size(), 2u);
  EXPECT_EQ(h.driver->layers[1].lifecycle, 2);
  // The nodes go as soon as the layer closes, while its shapes stay for the fade. Code that walks
  // the layers has to expect one without a root.
  EXPECT_FALSE(h.driver->layers[1].root);
  EXPECT_TRUE(h.driver->layers[1].shapes.has_running_tracks());
  EXPECT_EQ(h.driver->layers[1].shapes.output.shapes.size(), shown);

  // This frame ends the fade and takes the layer out. It still has to redraw so that the popup's
  // last image disappears.
  EXPECT_TRUE(h.frame(100));
  EXPECT_EQ(h.driver->layers.size(), 1u);
  // No pointer capture or hover target may be left pointing into the layer that is gone.
  EXPECT_TRUE(h.driver->routing.captures.empty());
  EXPECT_FALSE(h.driver->routing.hover_target);
  EXPECT_FALSE(h.frame());
}

TEST(ApplicationDriver, AModalPaintsItsBackdropFirstAndTheTopmostFocusRequestWins) {
  std::shared_ptr<std::vector<std::string>> log;
  auto focus_view = [&log](std::string name) {
    // The log is captured by reference because it is set after the harness is made, the name by
    // value because it must outlive the call that made the view function.
    return [&log, name] {
      std::vector<Node> out;
      out.push_back(Node(std::make_unique<test::FocusBox>(log, name)));
      return out;
    };
  };
  Harness h(focus_view("below"));
  log = h.app->handled;
  h.size(400, 300);
  Layer modal("modal", std::make_unique<test::Root>(focus_view("modal")));
  modal.placement = 1;
  modal.backdrop = 0x7F000000u;
  h.driver->pending_layer_ops.push_back(LayerOp::open(std::make_unique<Layer>(std::move(modal))));
  // A layer without nodes on top of the others. It paints no backdrop, and since it asks for no
  // focus, the request of the modal below it is the topmost.
  Layer bare("bare", std::make_unique<test::Root>([] { return std::vector<Node>{}; }));
  bare.backdrop = 0x7F000000u;
  h.driver->pending_layer_ops.push_back(LayerOp::open(std::make_unique<Layer>(std::move(bare))));
  h.frame();

  ASSERT_EQ(h.driver->layers.size(), 3u);
  EXPECT_EQ(*log, std::vector<std::string>{"modal focused"});
  const std::vector<Shape>& shapes = h.driver->layers[1].shapes.output.shapes;
  ASSERT_FALSE(shapes.empty());
  EXPECT_EQ(shapes[0].color_primary, 0x7F000000u);
  EXPECT_EQ(shapes[0].width(), 400);
  EXPECT_EQ(shapes[0].height(), 300);
  EXPECT_TRUE(h.driver->layers[2].shapes.output.shapes.empty());

  // Both settled layers report their panel; the modal's is centred.
  ASSERT_EQ(h.app->viewports.size(), 2u);
  EXPECT_EQ(h.app->viewports[0], (ViewportRecord{0, 0, 40 * 256, 40 * 256, 7, 1.0f}));
  // A 40 pixel panel centred in 400 x 300 spans (400 - 40) / 2 = 180 to 220 across and 130 to 170
  // down.
  EXPECT_EQ(h.app->viewports[1], (ViewportRecord{180 * 256, 130 * 256, 220 * 256, 170 * 256, 7, 1.0f}));
}

TEST(ApplicationDriver, ADarknessChangeRebuildsEveryLayer) {
  Harness h;
  h.size(400, 300);
  h.settle();
  const int builds = *h.builds;
  EXPECT_TRUE(h.driver->is_dark_theme());
  // is_dark_theme() asks the application and changes at once, while the driver's own dark flag
  // follows in the next frame. The difference between them is what sets off the rebuild.
  h.app->theme = std::make_shared<Theme>(light_theme_record());
  EXPECT_FALSE(h.driver->is_dark_theme());
  EXPECT_TRUE(h.frame());
  EXPECT_EQ(*h.builds, builds + 1);
  EXPECT_FALSE(h.driver->dark);
}

TEST(ApplicationDriver, ButtonMessagesReachTheDelegate) {
  Harness h;
  h.size(400, 300);
  h.frame();
  // The tap queues the button's message, and the frame after it hands the message to the
  // application.
  h.tap("send");
  h.frame();
  EXPECT_EQ(*h.app->handled, std::vector<std::string>{"sent"});
}


}  // namespace
}  // namespace orvel
