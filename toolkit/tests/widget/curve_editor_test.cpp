/*
 * Drives a curve editor with single pointer events, then with a harness, and finally evaluates the
 * curve alone. The sink supplies the node and collects messages, while the editor changes its own
 * property in place. A press near a handle claims the pointer and sends begin, a move sends
 * change, and the release sends commit and ends the drag, so the number of messages tells which
 * steps took effect.
 */
#include "toolkit/curve_editor.h"

#include <gtest/gtest.h>

#include "../test_widgets.h"
#include "toolkit/view_test_kit.h"
#include "widget_sink.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// Each phase builds a message that carries the curve; the tests tell the phases apart by order and
// count.
PropertyBinding<ResponseCurve> phases() {
  PropertyBinding<ResponseCurve> b;
  b.on_begin = PropertyCallback<ResponseCurve>(&make_property_message<ResponseCurve>);
  b.on_change = PropertyCallback<ResponseCurve>(&make_property_message<ResponseCurve>);
  b.on_commit = PropertyCallback<ResponseCurve>(&make_property_message<ResponseCurve>);
  return b;
}

// In order: x1, y1, x2, y2, then the start height 0.2 and the end height 0.8.
ResponseCurve rising() { return {0.3f, 0.5f, 0.6f, 0.7f, 0.2f, 0.8f}; }

// A 116 px square: the plot is 100 px from (8, 8), so handle 0 of `rising` is at (8, 88).
struct Editor {
  test::WidgetSink sink;
  CurveEditor editor;
  Editor() {
    // Frames are in 1/256 px. Of the 116 px, 8 px on each side are margin, which leaves the 100 px
    // plot.
    sink.frame = {0, 0, 116 * 256, 116 * 256};
    editor.binding = phases();
    editor.property.value = rising();
  }
  std::uint8_t at(float x, float y, std::uint8_t phase = 0) {
    PointerEvent e = test::pointer_at(x, y, phase);
    // A press arrives uncaptured; later phases arrive captured, as they do once a press has
    // claimed the pointer.
    e.capture_state = phase == 0 ? 0 : 1;
    return editor.handle_pointer(sink.node(), e);
  }
};

TEST(CurveEditor, APressWithinTwelvePixelsGrabsTheFirstHandleInOrder) {
  Editor e;
  // 12.5 px from handle 0 is too far: the press is consumed but starts no drag. Exactly 12 px
  // still grabs.
  EXPECT_EQ(e.at(8 + 12.5f, 88), pointer_result::kHandled);
  EXPECT_EQ(e.editor.drag.active, 0u);
  EXPECT_EQ(e.at(8 + 12, 88), pointer_result::kClaim);
  EXPECT_EQ(e.editor.drag.handle, 0u);
  EXPECT_EQ(e.sink.take_messages().size(), 1u);  // begin

  // Handle 1 as close as handle 0: handle 0 wins.
  Editor tie;
  tie.editor.property.value.x1 = 0.1f;
  tie.editor.property.value.y1 = 0.2f;  // at (18, 88)
  EXPECT_EQ(tie.at(13, 88), pointer_result::kClaim);
  EXPECT_EQ(tie.editor.drag.handle, 0u);
  // Handle 0 is now 13 px away and out of reach, so handle 1, 3 px away, is taken, even though the
  // previous drag had no release.
  EXPECT_EQ(tie.at(21, 88), pointer_result::kClaim);
  EXPECT_EQ(tie.editor.drag.handle, 1u);
}

TEST(CurveEditor, ADraggedHandleStaysInThePlotAndTheEndsMoveOnlyUpAndDown) {
  Editor e;
  const auto [hx, hy] = e.editor.handle_position(1, 116, 116);
  ASSERT_EQ(e.at(hx, hy), pointer_result::kClaim);
  EXPECT_EQ(e.at(-40, -40, 1), pointer_result::kStop);
  // Height grows upwards, so a pointer beyond the top left corner clamps to x 0 and y 1.
  EXPECT_EQ(e.editor.property.value.x1, 0.0f);
  EXPECT_EQ(e.editor.property.value.y1, 1.0f);
  EXPECT_EQ(e.at(58, 58, 3), pointer_result::kStop);
  EXPECT_EQ(e.editor.property.value.x1, 0.5f);
  EXPECT_EQ(e.editor.property.value.y1, 0.5f);
  EXPECT_EQ(e.editor.drag.active, 0u);
  EXPECT_EQ(e.sink.take_messages().size(), 3u);  // begin, change, commit
  EXPECT_EQ(e.at(58, 58, 1), pointer_result::kHandled);  // no drag left

  ASSERT_EQ(e.at(108, 28), pointer_result::kClaim);  // handle 3
  // The release applies its own position without a move before it. y 300 is below the plot and
  // gives 0; the sideways travel to x 20 has no effect.
  e.at(20, 300, 3);
  EXPECT_EQ(e.editor.property.value.end, 0.0f);
  EXPECT_EQ(e.editor.property.value.x2, 0.6f);
}

TEST(CurveEditor, ADoubleTapStraightensTheCurveWithOneBeginAndOneCommit) {
  Editor e;
  TrackEvent twice;
  twice.kind = TrackEventKind::DoubleTapClick;
  EXPECT_EQ(e.editor.handle_track_event(e.sink.node(), twice), 1);
  const ResponseCurve& c = e.editor.property.value;
  EXPECT_FLOAT_EQ(c.x1, 1.0f / 3.0f);
  // The inner handles land on the line from 0.2 to 0.8: a third of the way is 0.2 + 0.6 / 3 = 0.4,
  // two thirds is 0.6.
  EXPECT_FLOAT_EQ(c.y1, 0.4f);
  EXPECT_FLOAT_EQ(c.x2, 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(c.y2, 0.6f);
  const MessageList sent = e.sink.take_messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(message_as<PropertyMessage>(*sent[1])->value_as<ResponseCurve>()->y2, c.y2);
  TrackEvent once;
  once.kind = TrackEventKind::TapClick;
  EXPECT_EQ(e.editor.handle_track_event(e.sink.node(), once), 0);
}

TEST(CurveEditor, ASmallNodeAsksForEightyPixelsAndADragRunsThroughTheKit) {
  ViewHarness kit(std::make_unique<test::View>([] {
                    auto editor = std::make_unique<CurveEditor>();
                    editor->binding = phases();
                    editor->property.value = rising();
                    Node node(std::move(editor));
                    // The node prefers 40 px, below the editor's own minimum, so 80 px wins and
                    // leaves a 64 px plot.
                    node.preferred_override = Size2{40 * 256, 40 * 256};
                    std::vector<Node> v;
                    v.push_back(std::move(node).with_id("curve"));
                    return v;
                  }),
                  400, 400);
  const testkit::RectPx r = testkit::rect_px(*kit.find("curve"));
  EXPECT_EQ(r.width, 80);
  EXPECT_EQ(r.height, 80);
  // Handle 3 of a 64 px plot: (72, 8 + 64 × 0.2).
  kit.press(r.x + 72, r.y + 20.8f);
  kit.drag(r.x + 72, r.y + 40);
  // The top of the plot is height 1. The move before it gave (72 − 40) / 64 = 0.5, so the four
  // messages are begin, two changes and commit.
  kit.drag(r.x + 72, r.y + 8);
  kit.release(r.x + 72, r.y + 8);
  kit.frame();
  const MessageList sent = kit.take_messages();
  const auto edits = ViewHarness::messages_of<PropertyMessage>(sent);
  ASSERT_EQ(edits.size(), 4u);
  EXPECT_EQ(edits[3]->value_as<ResponseCurve>()->end, 1.0f);

  const Theme theme(dark_theme_record());
  CurveEditor editor;
  Painter p = test::painter_for(theme, {0, 0, 116 * 256, 116 * 256});
  editor.paint(p, 0);
  EXPECT_EQ(p.frame.shapes.size(), 1u + 15u + 2u + 4u);  // box, segments, tangents, handles
}

TEST(ResponseCurve, WeighsStartHandleHeightsAndEnd) {
  const ResponseCurve c = rising();
  EXPECT_FLOAT_EQ(c(0), 0.2f);
  EXPECT_FLOAT_EQ(c(1), 0.8f);
  // The weights at one half are 1/8, 3/8, 3/8 and 1/8, which gives 0.575. Only heights enter the
  // sum, not x1 or x2.
  EXPECT_FLOAT_EQ(c(0.5f), 0.125f * 0.2f + 0.375f * 0.5f + 0.375f * 0.7f + 0.125f * 0.8f);
}

}  // namespace
}  // namespace orvel
