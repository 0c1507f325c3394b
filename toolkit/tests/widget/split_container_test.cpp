/*
 * Checks how a split container shares its length between two children and how dragging the gap
 * turns into begin, change and commit messages. One factory builds the view for a given ratio, and
 * callbacks turn every message into text such as "change 0.600000", which is drained in order
 * after the gesture. The ratio is captured by value and no message is applied to it, so a second
 * drag in the same test starts from the original split again. The last tests call the widget
 * directly or expect the process to stop on limits that cannot be met.
 */
#include "toolkit/split_container.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../test_widgets.h"
#include "toolkit/view_test_kit.h"
#include "widget_sink.h"

namespace orvel {
namespace {

using test::Clicked;
using testkit::ViewHarness;

// The phase is captured by value because the callback outlives this call. std::to_string prints
// six decimals, which hides float rounding in the compared strings.
PropertyCallback<float> naming(std::string phase) {
  return PropertyCallback<float>(PropertyCallback<float>::Closure([phase](const Property<float>& p) {
    return std::make_unique<Clicked>(phase + " " + std::to_string(p.value));
  }));
}

// A 1000 × 300 window split by a container with the docked layout's look: gap 4 px, no bar,
// an 18 px grab band.
std::unique_ptr<Widget> split_view(float ratio, std::size_t children = 2, float min_ratio = 0.2f) {
  // Copies the arguments, since the view runs this lambda for builds that happen after split_view
  // has returned.
  return std::make_unique<test::View>([=] {
    auto split = std::make_unique<SplitContainer>();
    split->gap = SizeRef{4 * 256, 0};
    split->grab_margin = 18 * 256;
    split->ratio = ratio;
    split->min_ratio = min_ratio;
    split->property = Property<float>{};
    split->property->value = ratio;
    // These bounds are wider than min_ratio, so the stops at 0.2 and 0.8 in the drag test come
    // from min_ratio and not from the property.
    split->property->min = PropertyBound<float>::fixed(0.0f);
    split->property->max = PropertyBound<float>::fixed(1.0f);
    split->binding.on_begin = naming("begin");
    split->binding.on_change = naming("change");
    split->binding.on_commit = naming("commit");
    Node node(std::move(split));
    node.fill = {1, 1};
    for (std::size_t i = 0; i < children; ++i) {
      Node child = Node::container(0);
      child.fill = {1, 1};
      node.push_child(std::move(child).with_id("child" + std::to_string(i)));
    }
    std::vector<Node> v;
    v.push_back(std::move(node).with_id("split"));
    return v;
  });
}

std::vector<std::string> names(ViewHarness& kit) {
  std::vector<std::string> out;
  const MessageList list = kit.take_messages();
  for (const Clicked* c : ViewHarness::messages_of<Clicked>(list)) out.push_back(c->name);
  return out;
}

TEST(SplitContainer, SharesTheLengthLessTheGapByTheRatio) {
  // A NaN or infinite ratio falls back to an even split; merely clamping infinity would give the
  // 0.8 limit. Each child gets (1000 − 4) × 0.5 = 498 px, and the second starts at 498 + 4 = 502.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float ratio : {0.5f, nan, std::numeric_limits<float>::infinity()}) {
    ViewHarness kit(split_view(ratio), 1000, 300);
    const testkit::RectPx a = testkit::rect_px(*kit.find("child0"));
    const testkit::RectPx b = testkit::rect_px(*kit.find("child1"));
    EXPECT_EQ(a, (testkit::RectPx{0, 0, 498, 300})) << ratio;
    EXPECT_EQ(b, (testkit::RectPx{502, 0, 498, 300})) << ratio;
  }
  // A lone child takes the whole length: neither the 0.3 ratio nor the gap applies.
  ViewHarness single(split_view(0.3f, 1), 1000, 300);
  EXPECT_EQ(testkit::rect_px(*single.find("child0")), (testkit::RectPx{0, 0, 1000, 300}));
}

TEST(SplitContainer, TheGrabBandIsCentredOnTheGapAndNothingIsPaintedWithoutABar) {
  ViewHarness kit(split_view(0.5f), 1000, 300);
  Node& split = *kit.find("split");
  auto& widget = ViewHarness::widget_of<SplitContainer>(split);
  // The 18 px band around the centre at 500 runs from 491 to 509, and both end points belong to
  // it.
  for (const auto& [x, in] : std::vector<std::pair<int, bool>>{{491, true}, {509, true}, {490, false}, {510, false}})
    EXPECT_EQ(widget.intercepts_point(x * 256, 10 * 256, split.frame()), in) << x;
  const Theme theme(dark_theme_record());
  Painter p = test::painter_for(theme, split.frame());
  // painter_for sets the theme, scope and frame but not the node, so it is added by hand.
  p.node = &split;
  widget.paint_after_children(p, 0);
  EXPECT_TRUE(p.frame.shapes.empty());

  widget.divider_thickness = 2 * 256;
  widget.paint_after_children(p, 0);
  ASSERT_EQ(p.frame.shapes.size(), 1u);
  EXPECT_EQ(p.frame.shapes[0].x(), 499);  // 0.5 × (1000 − 2)
  EXPECT_EQ(p.frame.shapes[0].width(), 2);
  EXPECT_EQ(p.frame.shapes[0].height(), 300);
}

TEST(SplitContainer, AMoveWithinTheThresholdNeverStartsADrag) {
  ViewHarness kit(split_view(0.5f), 1000, 300);
  kit.press(500, 100);
  // Two pixels of travel stay below the threshold that the 5 px move in the next test passes.
  // Without a begin, the release must not commit either.
  kit.drag(502, 100);
  kit.release(502, 100);
  kit.frame();
  EXPECT_EQ(names(kit), std::vector<std::string>{});
  EXPECT_EQ(testkit::rect_px(*kit.find("child0")).width, 498);
}

TEST(SplitContainer, ADragBeginsChangesWithinTheLimitsAndCommits) {
  ViewHarness kit(split_view(0.5f), 1000, 300);
  kit.press(500, 100);
  kit.drag(505, 100);  // past the threshold and still in the band: the drag begins here
  // The ratio is the pointer's share of the full length: 600 / 1000 = 0.6. At 990 the share of
  // 0.99 is held at 1 − 0.2 = 0.8, and the commit repeats that limited value.
  kit.drag(600, 100);
  kit.drag(990, 100);
  kit.release(990, 100);
  kit.frame();
  EXPECT_EQ(names(kit), (std::vector<std::string>{"begin 0.500000", "change 0.600000", "change 0.800000",
                                                  "commit 0.800000"}));
  kit.press(500, 100);
  kit.drag(495, 100);
  kit.drag(400, 100);
  // 10 / 1000 = 0.01 is raised to the lower limit of 0.2.
  kit.drag(10, 100);
  kit.release(10, 100);
  kit.frame();
  EXPECT_EQ(names(kit), (std::vector<std::string>{"begin 0.500000", "change 0.400000", "change 0.200000",
                                                  "commit 0.200000"}));
}

TEST(SplitContainer, TheDragStateOutlivesARebuild) {
  SplitContainer old_split, new_split;
  old_split.drag_state = {0.3f, 2};
  // A rebuild makes a new widget, so a running drag goes on only if the old widget's state is
  // handed over like this.
  new_split.take_state(*old_split.as_any());
  EXPECT_EQ(new_split.drag_state.drag_start_ratio, 0.3f);
  EXPECT_EQ(new_split.drag_state.child_count, 2u);
  EXPECT_EQ(new_split.cursor_kind(), 4);
  new_split.vertical = 1;
  EXPECT_EQ(new_split.cursor_kind(), 5);
}

// Googletest runs suites whose names end in DeathTest before the others.
TEST(SplitContainerDeathTest, AMinimumShareAboveOneHalfStopsTheProgram) {
  // The upper limit is 1 − 0.6, which prints as 0.39999998 in float and lies below the lower one.
  // The harness is built inside the macro because its construction already lays out the split.
  EXPECT_DEATH(ViewHarness(split_view(0.5f, 2, 0.6f), 1000, 300),
               "min > max, or either was NaN. min = 0.6, max = 0.39999998");
  SplitContainer split;
  split.min_ratio = std::numeric_limits<float>::quiet_NaN();
  EXPECT_DEATH(split.effective_ratio(), "min > max, or either was NaN");
}

}  // namespace
}  // namespace orvel
