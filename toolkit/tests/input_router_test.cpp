/*
 * Feeds pointer, key, wheel, shortcut and text input through a ViewHarness and checks who receives
 * it. The controls write to a shared log, so the order of its lines shows an event's path through
 * the layers, while kit.forwarded() shows what went on to the delegate. Layers open and close by
 * queued operations that take effect in kit.frame(), and settings made through tweak reach the
 * controls in kit.rebuild().
 */
#include <gtest/gtest.h>

#include "test_widgets.h"
#include "toolkit/key.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using test::Clicked;
using test::Control;
using test::control_column;
using test::View;
using testkit::ViewHarness;

struct Routing : ::testing::Test {
  // log and tweak stand before kit because members are initialised in this order and kit's view
  // builder uses both.
  test::Log log = test::make_log();
  std::function<void(Control&)> tweak;
  ViewHarness kit{std::make_unique<View>([this] {
    std::vector<Node> v;
    // tweak is read on each build, so a test may assign it and then call kit.rebuild().
    v.push_back(control_column(log, {"a", "b"}, tweak));
    return v;
  })};

  // Opens a layer holding one control "top" of 100 × 20 px, centred (placement 1) or at
  // the window's origin (placement 0).
  Layer& open_top(std::uint8_t policy, std::uint32_t placement = 1) {
    Layer layer("top", std::make_unique<View>([this] {
      std::vector<Node> v;
      v.push_back(control_column(log, {"top"}));
      return v;
    }));
    layer.placement = placement;
    layer.input_policy = policy;
    kit.pending_layer_ops().push_back(LayerOp::open(std::make_unique<Layer>(std::move(layer))));
    kit.frame();
    // Fetched from the list only after the frame, which is what carries out the queued open.
    return kit.layers().back();
  }
  Control& control(std::string_view id) { return ViewHarness::widget_of<Control>(*kit.find(id)); }
};

TEST_F(Routing, TapReachesTheControlAsTrackEventsAndEmitsItsMessage) {
  EXPECT_EQ(testkit::rect_px(*kit.find("b")), (testkit::RectPx{0, 20, 100, 20}));
  kit.tap("b");
  // Pointer 0 is the press and 3 the release; the track lines follow once the release has
  // completed the tap.
  EXPECT_EQ(*log, (std::vector<std::string>{"b pointer 0", "b pointer 3", "b track 1", "b track 0"}));
  MessageList messages = kit.take_messages();
  auto clicked = ViewHarness::messages_of<Clicked>(messages);
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0]->name, "b");
  EXPECT_EQ(kit.routing().captures[0].state, 2);  // released with the pointer
}

// No input follows the press: the long press comes from frames run while time passes, 900 ms in
// total here.
TEST_F(Routing, HeldPressGetsALongPressFromTheFrame) {
  kit.press(10, 10);
  kit.advance_ms(500);
  kit.frame();
  kit.advance_ms(400);
  kit.frame();
  EXPECT_EQ(log->back(), "a track 4");
}

TEST_F(Routing, DoubleTapOnAControl) {
  kit.tap("a");
  kit.advance_ms(300);
  log->clear();
  kit.tap("a");
  // The second press is already recognised as the double tap, so track 2 arrives before the
  // release, and the track 1 of a single tap is missing.
  EXPECT_EQ(*log, (std::vector<std::string>{"a pointer 0", "a track 2", "a pointer 3", "a track 3",
                                            "a track 0"}));
}

TEST_F(Routing, PressOutsideAModalReachesNothingBelowAndClearsFocus) {
  tweak = [](Control& c) { c.focusable = 1; };
  kit.rebuild();
  kit.press(50, 10);
  kit.release(50, 10);
  EXPECT_EQ(kit.routing().focus_target->path.size(), 2u);
  open_top(InputPolicy::kModal);
  // Cleared after the modal opens, so the "a lost" below is caused by the press and not by the
  // opening.
  log->clear();
  kit.forwarded().clear();
  const InputOutcome down = kit.press(50, 30);  // over "b" on the layer below
  kit.release(50, 30);
  EXPECT_FALSE(down.handled);
  EXPECT_EQ(*log, (std::vector<std::string>{"a lost"}));
  EXPECT_FALSE(kit.routing().focus_target);
  EXPECT_EQ(kit.forwarded().size(), 2u);  // press and release go to the delegate
  EXPECT_EQ(kit.layers().size(), 2u);      // a modal stays open
}

// The document dialogs' layer is modal but builds nothing while no question is open.
TEST_F(Routing, AnEmptyModalOrPopupLetsThePointerThrough) {
  for (const std::uint8_t policy : {InputPolicy::kModal, InputPolicy::kPopup}) {
    Layer empty("empty", std::make_unique<View>([] { return std::vector<Node>{}; }));
    empty.input_policy = policy;
    kit.pending_layer_ops().push_back(LayerOp::open(std::make_unique<Layer>(std::move(empty))));
    kit.frame();
    log->clear();
    kit.hover(50, 30);
    EXPECT_TRUE(kit.press(50, 30).handled) << int{policy};
    kit.release(50, 30);
    ASSERT_GE(log->size(), 2u);
    // Only the first two lines are compared, as the release may add more; the size check above
    // keeps begin() + 2 in range.
    EXPECT_EQ(std::vector<std::string>(log->begin(), log->begin() + 2),
              (std::vector<std::string>{"b hover", "b pointer 0"}))
        << int{policy};
    EXPECT_TRUE(kit.pending_layer_ops().empty());
    // Closes the layer by id so that the next policy starts with the base layer alone.
    LayerOp close = LayerOp::close();
    close.names_layer = 1;
    close.layer_id = kit.layers().back().id;
    kit.pending_layer_ops().push_back(std::move(close));
    kit.frame();
    ASSERT_EQ(kit.layers().size(), 1u);
  }
}

TEST_F(Routing, PressOutsideAPopupClosesItAndReachesNothingBelow) {
  Layer& popup = open_top(InputPolicy::kPopup);
  const std::uint64_t popup_id = popup.id;
  log->clear();
  // The press only queues the close; the popup stays until kit.frame(). The release arrives before
  // that, so it too is kept from the controls below.
  const InputOutcome down = kit.press(50, 30);
  EXPECT_FALSE(down.handled);
  EXPECT_TRUE(down.forwarded);
  ASSERT_EQ(kit.pending_layer_ops().size(), 1u);
  EXPECT_EQ(kit.pending_layer_ops()[0].kind, LayerOp::kClose);
  EXPECT_EQ(kit.pending_layer_ops()[0].layer_id, popup_id);
  kit.release(50, 30);
  kit.frame();
  EXPECT_EQ(kit.layers().size(), 1u);
  EXPECT_TRUE(log->empty());
}

TEST_F(Routing, EscapeClosesTheTopmostPopupButNoModalAndNoWindow) {
  const auto escape = static_cast<std::uint32_t>(Key::Escape);
  // Over the window alone Escape is the window's shortcut.
  EXPECT_FALSE(kit.shortcut(escape).handled);
  EXPECT_TRUE(kit.pending_layer_ops().empty());

  open_top(InputPolicy::kModal);
  EXPECT_FALSE(kit.shortcut(escape).handled);
  EXPECT_TRUE(kit.pending_layer_ops().empty());

  // Now three layers are open: window, modal and popup. Only a plain press of Escape may close,
  // and only the topmost.
  const std::uint64_t popup_id = open_top(InputPolicy::kPopup).id;
  EXPECT_FALSE(kit.shortcut(escape, false, false, true).handled);  // Ctrl+Escape is another shortcut
  EXPECT_FALSE(kit.shortcut(escape, true).handled);                // so is its release
  EXPECT_TRUE(kit.pending_layer_ops().empty());
  EXPECT_TRUE(kit.shortcut(escape).handled);
  ASSERT_EQ(kit.pending_layer_ops().size(), 1u);
  EXPECT_EQ(kit.pending_layer_ops()[0].kind, LayerOp::kClose);
  EXPECT_EQ(kit.pending_layer_ops()[0].layer_id, popup_id);
  kit.frame();
  EXPECT_EQ(kit.layers().size(), 2u);  // the modal below stays
}

TEST_F(Routing, PressInsideATopLayerReachesItsNode) {
  open_top(InputPolicy::kPopup);
  Node* top = kit.find("top");
  const auto r = testkit::rect_px(*top);
  // (1280 - 100) / 2 = 590 and (800 - 20) / 2 = 390, so the press at (600, 400) falls inside.
  EXPECT_EQ(r, (testkit::RectPx{590, 390, 100, 20}));  // centred in 1280 × 800
  log->clear();
  EXPECT_TRUE(kit.press(600, 400).handled);
  EXPECT_TRUE(kit.pending_layer_ops().empty());
  EXPECT_EQ(*log, (std::vector<std::string>{"top pointer 0"}));
}

TEST_F(Routing, HoverSetsCursorOnChangeAndAModalHidesLowerLayers) {
  kit.hover(10, 10);
  kit.hover(20, 10);  // same node: no cursor change
  // Moves from "a" to "b". With the first hover that makes two cursor changes for three events.
  kit.hover(20, 30);
  EXPECT_EQ(kit.cursors(), (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(*log, (std::vector<std::string>{"a hover", "a hover", "b hover"}));
  EXPECT_EQ(kit.forwarded().size(), 3u);  // hover events are always forwarded
  open_top(InputPolicy::kModal);
  EXPECT_FALSE(kit.routing().hover_target);  // the frame that opened it let go of the hover
  log->clear();
  kit.hover(20, 30);
  EXPECT_TRUE(log->empty());
  EXPECT_FALSE(kit.routing().hover_target);
}

TEST_F(Routing, ConsumedKeysNeverReachTheKeymap) {
  tweak = [](Control& c) {
    c.focusable = 1;
    c.consumes_keys = c.name == "a";
  };
  kit.rebuild();
  kit.press(10, 10);  // focus "a", which consumes keys
  kit.release(10, 10);
  // Drops whatever the focusing press and release forwarded, so that only key events are counted.
  kit.forwarded().clear();
  EXPECT_TRUE(kit.key(4, true).handled);
  EXPECT_TRUE(kit.key(4, false).handled);
  EXPECT_TRUE(kit.forwarded().empty());
  EXPECT_TRUE(kit.routing().consumed_keys.empty());

  kit.press(10, 30);  // focus "b", which ignores keys
  kit.release(10, 30);
  kit.forwarded().clear();
  EXPECT_FALSE(kit.key(5, true).handled);
  EXPECT_FALSE(kit.key(5, false).handled);
  EXPECT_EQ(kit.forwarded().size(), 2u);
}

TEST_F(Routing, ClaimedShortcutIsStillOfferedToTheFocusedNode) {
  tweak = [](Control& c) {
    c.focusable = 1;
    c.takes_shortcuts = c.name == "b";
  };
  kit.rebuild();
  kit.press(10, 10);
  kit.release(10, 10);
  log->clear();
  EXPECT_TRUE(kit.shortcut(22, false, false, true).handled);
  // The controls are asked in turn until "b" takes the shortcut, then "a" is asked once more
  // because it holds the focus.
  EXPECT_EQ(*log, (std::vector<std::string>{"a shortcut 22", "b shortcut 22", "a focused shortcut 22"}));
}

TEST_F(Routing, WheelFallsThroughToLowerLayersEvenUnderAModal) {
  tweak = [](Control& c) { c.takes_wheel = true; };
  kit.rebuild();
  Layer& top = open_top(InputPolicy::kModal, 0);  // "top" lies over "a"
  ViewHarness::widget_of<Control>(*kit.find("top")).takes_wheel = false;
  log->clear();
  // Reset so that the last check sees only what the wheel event sets.
  top.flags = {};
  const InputOutcome out = kit.wheel(10, 10, 0, 1);
  EXPECT_TRUE(out.handled);
  EXPECT_EQ(*log, (std::vector<std::string>{"top wheel", "a wheel"}));
  // The layer whose control took the wheel needs new placement; the one that declined does not.
  EXPECT_TRUE(kit.layer(0).flags.needs_placement);
  EXPECT_FALSE(top.flags.needs_placement);
}

TEST_F(Routing, GesturesAreOfferedBeforeTheWheelRoute) {
  struct Case {
    std::uint32_t kind;
    bool takes_gestures;
    std::vector<std::string> log;
  };
  // delta_kind picks the path: kinds 1 and 2 are offered as gestures first, kind 0 goes straight
  // to the wheel route. Only a declined gesture continues as a wheel event, so kind 1 leaves a
  // single line.
  const Case cases[] = {
      {1, true, {"a gesture 1"}},
      {2, false, {"a gesture 2", "a wheel"}},  // not taken: scrolls as a wheel would
      {0, true, {"a wheel"}},                  // a wheel step is no gesture
  };
  for (const Case& c : cases) {
    tweak = [&c](Control& control) {
      control.takes_wheel = true;
      control.takes_gestures = c.takes_gestures;
    };
    kit.rebuild();
    log->clear();
    InputEvent::Wheel w;
    w.delta_kind = c.kind;
    w.delta_x = 2;
    w.x = 10;
    w.y = 10;
    EXPECT_TRUE(kit.send(w).handled) << c.kind;
    EXPECT_EQ(*log, c.log) << c.kind;
  }
}

TEST_F(Routing, TextGoesToTheFocusedNode) {
  tweak = [](Control& c) {
    c.focusable = 1;
    c.consumes_keys = true;
  };
  kit.rebuild();
  EXPECT_FALSE(kit.text("x").handled);  // no focus yet
  kit.press(10, 10);
  kit.release(10, 10);
  EXPECT_TRUE(kit.text("héllo").handled);
  EXPECT_EQ(log->back(), "a text héllo");
}

TEST_F(Routing, PressingTheFocusedNodeAgainSendsNoFocusChange) {
  tweak = [](Control& c) { c.focusable = 1; };
  kit.rebuild();
  kit.tap("a");
  kit.tap("a");
  int gained = 0;
  // The comparison adds 1 for each match; both taps together may give focus only once.
  for (const auto& line : *log) gained += line == "a gained";
  EXPECT_EQ(gained, 1);
}

TEST_F(Routing, BusyQueueDropsTheForwardedEvent) {
  // Holds the queue's write guard until the test ends. A hover is otherwise forwarded even when
  // nothing takes it, so the missing event is due to the guard: routing drops it rather than
  // waiting, which would hang this single thread.
  auto held = kit.queue()->write();
  const InputOutcome out = kit.hover(500, 500);
  EXPECT_FALSE(out.forwarded);
  EXPECT_TRUE(kit.forwarded().empty());
}

}  // namespace
}  // namespace orvel
