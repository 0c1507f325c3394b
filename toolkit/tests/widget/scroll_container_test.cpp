/*
 * Drives a scroll viewport through pointer drags, flings, wheel steps and auto-scrolling, then
 * checks its clip and edge fades. Fixture builds a view with one scrollable child, and the harness
 * supplies input, clock and frames. Input changes the scroll state at once, while timed movement
 * and the child's placement follow when a frame runs. Offsets run from 0 at the start down to
 * minus the range, which is the child's length less the viewport's. Some tests call the widget's
 * functions directly instead.
 */
#include <gtest/gtest.h>

#include "../test_widgets.h"
#include "toolkit/painter.h"
#include "toolkit/scroll_container.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// Converts whole pixels to the 1/256 px units of sizes, offsets and speeds: px(10) is 2560.
constexpr std::int32_t px(std::int32_t v) { return v * 256; }

// A 200 px wide scroll viewport of the given height at the window's origin, holding one
// child `length` px tall.
struct Fixture {
  // The builder below reads these fields at each rebuild, so a test changes them and then calls
  // kit.rebuild(). They are declared before kit so that they are initialised first.
  std::int32_t viewport = 100;
  std::int32_t length = 300;
  std::uint64_t drag_hint = 0;
  std::int32_t fade_length = px(20);
  // The builder captures this, so a copied or moved Fixture would leave it pointing at the old
  // object.
  ViewHarness kit{std::make_unique<test::View>([this] {
    auto scroll = std::make_unique<ScrollContainer>();
    scroll->drag_hint = drag_hint;
    scroll->fade_length = fade_length;
    Node node(std::move(scroll));
    node.with_id("scroll");
    node.min_override = node.preferred_override = Size2{px(200), px(viewport)};
    Node child;
    child.with_id("content");
    child.min_override = child.preferred_override = Size2{px(200), px(length)};
    node.children.push_back(std::move(child));
    std::vector<Node> out;
    out.push_back(std::move(node));
    return out;
  })};

  Fixture() { kit.rebuild(); }
  ScrollState& state() { return ViewHarness::widget_of<ScrollContainer>(*kit.find("scroll")).state; }
  float content_y() { return testkit::rect_px(*kit.find("content")).y; }
};

TEST(ScrollContainer, DragCapturesPastTheThresholdAndMovesTheChild) {
  Fixture f;
  f.kit.press(100, 50);
  f.kit.drag(100, 53);
  EXPECT_EQ(f.state().mode, ScrollState::kIdle);
  EXPECT_EQ(f.kit.routing().captures[0].state, 0);
  // At 3.5 px from the press the container claims the pointer; the 3 px move before it was not
  // enough.
  f.kit.drag(100, 46.5f);
  EXPECT_EQ(f.state().mode, ScrollState::kDragging);
  EXPECT_EQ(f.kit.routing().captures[0].state, 1);
  f.kit.drag(100, 36.5f);
  // The offset is counted from where the drag was claimed, not from the press: 46.5 to 36.5 is 10
  // px, although the pointer is 13.5 px from where it went down.
  EXPECT_EQ(f.state().offset_y, -px(10));
  f.kit.frame();
  EXPECT_EQ(f.content_y(), -10.0f);
  f.kit.drag(100, -500);  // far past the end: clamped to the range
  EXPECT_EQ(f.state().offset_y, -px(200));
}

TEST(ScrollContainer, AFlingIsLimitedThenSlowsAndStops) {
  Fixture f;
  // The fling covers about 470 px, more than the 200 px range of the default child, so a longer
  // one keeps it from being cut short at the end.
  f.length = 5000;
  f.kit.rebuild();
  f.kit.press(100, 90);
  for (int i = 1; i <= 4; ++i) {
    f.kit.advance_ms(10);
    f.kit.drag(100, 90 - 50.0f * i);  // 5000 px/s upwards
  }
  f.kit.frame();
  f.kit.release(100, -110);
  EXPECT_EQ(f.state().mode, ScrollState::kFlinging);
  // The pointer moved at 5000 px/s, but a fling starts at no more than 3000 px/s.
  EXPECT_EQ(f.state().velocity_or_x, -px(3000));
  std::int32_t v = f.state().velocity_or_x;
  int steps = 0;
  while (f.state().mode == ScrollState::kFlinging && steps < 1000) {
    const std::int32_t offset = f.state().offset_y;
    f.kit.advance_ms(16);
    f.kit.frame();
    if (f.state().mode != ScrollState::kFlinging) break;
    // 16 ms is 4/256 s: 40000/256 px/s slower per frame, and the offset moved by v × dt.
    EXPECT_EQ(f.state().velocity_or_x, std::min(0, v + 4 * 10000));
    // The frame moves by the speed it started with and slows down afterwards, hence the old v
    // here.
    EXPECT_EQ(f.state().offset_y, offset + v * 4 / 256);
    v = f.state().velocity_or_x;
    ++steps;
  }
  EXPECT_EQ(f.state().mode, ScrollState::kIdle);
  EXPECT_GT(v, -px(10));
  // After 19 frames a speed of 8000 units is left, and the 20th brings it to exactly 0. The mode
  // turns idle only in the following frame, so the 20th still counts.
  EXPECT_EQ(steps, 20);  // 768000 / 40000, rounded up
}

TEST(ScrollContainer, WheelStepsAreFortyPixelsAndAlwaysConsumed) {
  Fixture f;
  EXPECT_TRUE(f.kit.wheel(100, 50, 0, -1).handled);
  EXPECT_EQ(f.state().offset_y, -px(40));
  f.kit.wheel(100, 50, 0, 2);
  EXPECT_EQ(f.state().offset_y, 0);

  // At the start a step towards it changes nothing and the widget asks for no work.
  ScrollContainer scroll;
  // No layout runs for this bare widget, so the range is set by hand.
  scroll.state.range_y = px(100);
  LayerFlags flags;
  EventContext event;
  event.flags = &flags;
  NodeContext context{event, {}, {}, nullptr, 0};
  EXPECT_TRUE(scroll.handle_wheel(context, WheelInput{0, 0, 1}));
  EXPECT_EQ(scroll.state.offset_y, 0);
  EXPECT_FALSE(flags.needs_placement || flags.needs_paint || flags.needs_render);
  EXPECT_TRUE(scroll.handle_wheel(context, WheelInput{0, 3, 0}));  // across the axis
  scroll.reversed = 1;
  EXPECT_TRUE(scroll.handle_wheel(context, WheelInput{0, 0, -1}));
  // Reversed turns the direction round: the same downward step that gave -40 px above now gives
  // +40 px.
  EXPECT_EQ(scroll.state.offset_y, px(40));
  EXPECT_TRUE(flags.needs_placement && flags.needs_paint && flags.needs_render);
}

TEST(ScrollContainer, AutoScrollSpeedFallsLinearlyOverTheEdgeZone) {
  // The zone is 80 px deep here, with 400 px/s at the very edge and half of that at 40 px. The
  // sign is that of the offset change: positive towards the start, negative towards the end.
  EXPECT_EQ(ScrollContainer::auto_scroll_speed(0, px(200)), px(400));
  EXPECT_EQ(ScrollContainer::auto_scroll_speed(px(40), px(200)), px(200));
  EXPECT_EQ(ScrollContainer::auto_scroll_speed(px(80), px(200)), 0);
  EXPECT_EQ(ScrollContainer::auto_scroll_speed(px(100), px(200)), 0);
  EXPECT_EQ(ScrollContainer::auto_scroll_speed(px(200), px(200)), -px(400));
  EXPECT_EQ(ScrollContainer::auto_scroll_speed(px(160), px(200)), -px(200));
  EXPECT_EQ(ScrollContainer::auto_scroll_speed(px(10), px(40)), px(200));  // zone = half of 40
  // A viewport one pixel tall gets no speed, even with the pointer on its edge.
  EXPECT_EQ(ScrollContainer::auto_scroll_speed(0, px(1)), 0);
}

TEST(ScrollContainer, DuringASortDragThePointerNearAnEdgeScrolls) {
  Fixture f;
  f.viewport = 200;
  f.length = 600;
  f.drag_hint = 1;
  f.kit.rebuild();
  f.kit.press(100, 100);
  f.kit.drag(100, 200);  // at the bottom edge: 400 px/s towards the end
  EXPECT_EQ(f.kit.routing().captures[0].state, 0);  // never claims
  EXPECT_EQ(f.state().mode, ScrollState::kAutoScroll);
  f.kit.frame();
  f.kit.advance_ms(250);
  f.kit.frame();
  // 400 px/s for a quarter of a second is 100 px.
  EXPECT_EQ(f.state().offset_y, -px(100));
  f.kit.drag(100, 160);  // halfway into the zone: 200 px/s
  f.kit.advance_ms(250);
  f.kit.frame();
  EXPECT_EQ(f.state().offset_y, -px(150));
  f.kit.drag(100, 0);  // the top edge scrolls back
  f.kit.advance_ms(1000);
  f.kit.frame();
  // One second at 400 px/s would go 400 px back, but only 150 px are left, so the offset stops at
  // 0.
  EXPECT_EQ(f.state().offset_y, 0);
  f.kit.advance_ms(16);
  f.kit.frame();
  EXPECT_EQ(f.state().mode, ScrollState::kIdle);  // nothing left to move
  // The pointer is in the top zone again, but the content is already at its start, so
  // auto-scrolling does not begin.
  f.kit.drag(100, 5);
  EXPECT_EQ(f.state().mode, ScrollState::kIdle);
  f.kit.drag(100, 195);
  f.kit.release(100, 195);
  EXPECT_EQ(f.state().mode, ScrollState::kIdle);
}

TEST(ScrollContainer, ClipAndFades) {
  // The fade is the smaller of the content hidden beyond an edge and the fade length.
  EXPECT_EQ(ScrollContainer::fade(px(10), px(20)), px(10));
  EXPECT_EQ(ScrollContainer::fade(px(90), px(20)), px(20));
  EXPECT_EQ(ScrollContainer::fade(0, px(20)), 0);
  EXPECT_EQ(ScrollContainer::fade(px(50), 0), 0);  // no fade length, no fade

  Fixture f;
  f.length = 200;
  f.kit.rebuild();
  f.kit.wheel(100, 50, 0, -0.25f);
  f.kit.frame();
  Node& node = *f.kit.find("scroll");
  auto& scroll = ViewHarness::widget_of<ScrollContainer>(node);
  EXPECT_EQ(scroll.state.offset_y, -px(10));
  EXPECT_EQ(scroll.state.range_y, px(100));
  Painter painter;
  painter.node = &node;
  auto clip = scroll.child_clip(painter);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->max_x, px(200));
  EXPECT_EQ(clip->max_y, px(100));
  // The last two entries are the bottom and top fades: 90 px hidden below is capped at 20 px,
  // while the 10 px scrolled off the top gives 10 px.
  EXPECT_EQ(clip->fades, (std::array<std::int32_t, 4>{0, 0, px(20), px(10)}));

  f.fade_length = 0;
  f.kit.rebuild();
  auto& unfaded = ViewHarness::widget_of<ScrollContainer>(*f.kit.find("scroll"));
  // The node is looked up again because the rebuild may have replaced the one the painter pointed
  // to.
  painter.node = f.kit.find("scroll");
  EXPECT_EQ(unfaded.child_clip(painter)->fades, (std::array<std::int32_t, 4>{}));

  // A child shorter than the viewport has nothing to scroll: the range is 0, the earlier 10 px
  // offset returns to 0, and no clip is needed.
  f.length = 60;
  f.kit.rebuild();
  auto& short_child = ViewHarness::widget_of<ScrollContainer>(*f.kit.find("scroll"));
  EXPECT_EQ(short_child.state.range_y, 0);
  EXPECT_EQ(short_child.state.offset_y, 0);
  painter.node = f.kit.find("scroll");
  EXPECT_FALSE(short_child.child_clip(painter));
}

}  // namespace
}  // namespace orvel
