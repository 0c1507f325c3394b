/*
 * Drives a sort container with simulated presses, drags and releases and checks how they become a
 * previewed row order and a "from->to" message. The fixture's view rebuilds its rows from a list
 * of names, so a test can change the list and rebuild while a drag is running. A press needs a
 * frame after it to deliver the handle's Begin message; drags then set the target, and the release
 * sends the pair of indices and clears the state. Two tests work without this fixture: one hands
 * messages straight to a container, another presses a handle that has none.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../test_widgets.h"
#include "toolkit/painter.h"
#include "toolkit/scroll_container.h"
#include "toolkit/sort_container.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// Layout lengths are fixed point with 256 units to the pixel, so px(30) is 7680. Pointer positions
// passed to the harness are plain pixels and don't go through this.
constexpr std::int32_t px(std::int32_t v) { return v * 256; }

// An owner listing its rows (30 px high handles, no gap) in a sort container at the
// window's origin; a reorder sends "from->to".
struct Fixture {
  // Declared before the harness because members are initialised in order and the view's lambda
  // reads this list. The lambda captures `this`, so a fixture must stay where it was constructed.
  std::vector<std::string> names{"row0", "row1", "row2", "row3"};
  ViewHarness kit{std::make_unique<test::View>([this] {
    auto sort = std::make_unique<SortContainer>();
    for (const std::string& name : names) {
      Node row(std::make_unique<SortHandle>());
      row.with_id(name);
      // Minimum and preferred size are equal, which pins each row at 30 px: row n spans y = 30n to
      // 30n + 30.
      row.min_override = row.preferred_override = Size2{px(200), px(30)};
      sort->rows.push_back(std::move(row));
    }
    sort->on_reorder = std::make_shared<const std::function<std::unique_ptr<Message>(std::uint64_t, std::uint64_t)>>(
        [](std::uint64_t from, std::uint64_t to) {
          return std::make_unique<test::Clicked>(fmt::format("{}->{}", from, to));
        });
    Node node(std::move(sort));
    node.with_id("sort");
    node.min_override = node.preferred_override = Size2{px(200), px(300)};
    std::vector<Node> out;
    out.push_back(std::move(node));
    return out;
  })};

  Fixture() {
    // Has to be zero before the rebuild, or the row tops would not fall on 0, 30, 60 and 90 as the
    // tests assume.
    kit.spacing_unit = 0;
    kit.rebuild();
  }
  // Looked up afresh on each call, since every build of the view makes a new SortContainer and an
  // older reference would dangle.
  SortContainer& sort() { return ViewHarness::widget_of<SortContainer>(*kit.find("sort")); }
  float centre_y(std::string_view row) {
    const auto r = testkit::rect_px(*kit.find(row));
    return r.y + r.height / 2;
  }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    const MessageList list = kit.take_messages();
    for (const auto* c : ViewHarness::messages_of<test::Clicked>(list)) out.push_back(c->name);
    return out;
  }
  // Presses the handle of a row and runs the frame that delivers its Begin message.
  void grab(std::string_view row) {
    // Handling Begin prints a line, which is swallowed here. Googletest allows one stdout capture
    // at a time, so don't call this inside another capture.
    testing::internal::CaptureStdout();
    kit.press(100, centre_y(row));
    kit.frame();
    testing::internal::GetCapturedStdout();
  }
};

TEST(SortContainer, DraggingTheThirdRowOverTheFirstReordersTwoToZero) {
  Fixture f;
  testing::internal::CaptureStdout();
  // Row 2 spans 60 to 90, so the press lands at y = 75. The steps of grab() are spelled out
  // because this test checks the printed line.
  f.kit.press(100, f.centre_y("row2"));
  f.kit.frame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            fmt::format("Sort begin message received: node_hash: {}\n", node_id("row2")));
  ASSERT_TRUE(f.sort().drag);
  EXPECT_EQ(f.sort().drag->source, 2u);
  // The list's scroll container switches to edge auto-scroll while the drag lasts.
  EXPECT_EQ(ViewHarness::widget_of<ScrollContainer>(*f.kit.find_widget<ScrollContainer>()).drag_hint, 1u);

  // y = 15 lies in row 0 (0 to 30). Taking index 2 out and inserting it at 0 turns {0, 1, 2, 3}
  // into {2, 0, 1, 3}.
  f.kit.drag(100, 15);
  EXPECT_EQ(f.sort().target, 0u);
  EXPECT_EQ(*f.sort().order->borrow(), (std::vector<std::size_t>{2, 0, 1, 3}));
  f.kit.frame();
  EXPECT_EQ(testkit::rect_px(*f.kit.find("row2")).y, 0.0f);  // previewed at the top
  EXPECT_EQ(testkit::rect_px(*f.kit.find("row0")).y, 30.0f);
  f.kit.release(100, 15);
  EXPECT_EQ(f.sent(), std::vector<std::string>{"2->0"});
  EXPECT_FALSE(f.sort().drag);
  EXPECT_FALSE(f.sort().target);
}

TEST(SortContainer, ReleasesWithoutATargetOrOnTheOwnSlot) {
  Fixture f;
  f.grab("row1");
  // No drag came between press and release, so there is no target: the drag ends and nothing is
  // sent.
  f.kit.release(100, f.centre_y("row1"));
  EXPECT_TRUE(f.sent().empty());
  EXPECT_FALSE(f.sort().drag);

  f.grab("row1");
  // y = 40 is inside row 1 itself. The order stays as it was, yet the release still sends "1->1",
  // so a receiver must cope with equal indices.
  f.kit.drag(100, 40);
  EXPECT_EQ(f.sort().target, 1u);
  EXPECT_EQ(*f.sort().order->borrow(), (std::vector<std::size_t>{0, 1, 2, 3}));
  f.kit.release(100, 40);
  EXPECT_EQ(f.sent(), std::vector<std::string>{"1->1"});
}

TEST(SortContainer, ABorderBetweenRowsCountsForTheEarlierRow) {
  Fixture f;
  f.grab("row3");
  // Row 1 ends and row 2 begins at exactly y = 60; the row above the border wins.
  f.kit.drag(100, 60);
  EXPECT_EQ(f.sort().target, 1u);
  f.kit.release(100, 60);
  EXPECT_EQ(f.sent(), std::vector<std::string>{"3->1"});
  f.kit.advance_ms(1000);
  f.grab("row3");
  f.kit.drag(100, 30);
  EXPECT_EQ(f.sort().target, 0u);
}

TEST(SortContainer, AnUnknownBeginClearsTheDrag) {
  SortContainer sort;
  sort.rows.emplace_back().with_id("a");
  sort.rows.emplace_back().with_id("b");
  testing::internal::CaptureStdout();
  sort.handle_node_message(SortMessage(SortMessage::kBegin, node_id("b")));
  ASSERT_TRUE(sort.drag);
  EXPECT_EQ(sort.drag->source, 1u);
  sort.handle_node_message(SortMessage(SortMessage::kTarget, 0));
  EXPECT_EQ(sort.reorder(), (std::vector<std::size_t>{1, 0}));
  // No row has this id. The running drag and its target are both dropped instead of being kept
  // from the earlier Begin.
  sort.handle_node_message(SortMessage(SortMessage::kBegin, 12345));
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(sort.drag);
  EXPECT_FALSE(sort.target);
  EventContext event;
  NodeContext context{event, {}, {}, nullptr, 0};
  PointerEvent move;
  move.phase = 1;
  // With no drag running, a move is passed on and not consumed.
  EXPECT_EQ(sort.handle_pointer(context, move), pointer_result::kPass);
}

TEST(SortContainer, ARowRemovedMidDragCancelsTheDrag) {
  Fixture f;
  f.grab("row3");
  f.names.pop_back();  // another action removed the dragged row
  // The rebuilt list has three rows, so source index 3 no longer exists; the rest of this press
  // must have no effect.
  f.kit.rebuild();
  EXPECT_FALSE(f.sort().drag);
  f.kit.drag(100, 15);
  f.kit.release(100, 15);
  EXPECT_TRUE(f.sent().empty());

  // A row removed before the dragged one: the row at the drag's position is another.
  f.grab("row2");
  f.kit.drag(100, 15);
  // Only row1 and row2 remain. Although row2 still exists, now at index 1, the drag begun at index
  // 2 is cancelled and not carried over to its new place.
  f.names.erase(f.names.begin());
  f.kit.rebuild();
  EXPECT_FALSE(f.sort().drag);
  f.kit.release(100, 15);
  EXPECT_TRUE(f.sent().empty());
}

TEST(SortHandle, WithoutAContainerEveryPressSaysSo) {
  ViewHarness kit(std::make_unique<test::View>([] {
    Node handle(std::make_unique<SortHandle>());
    handle.min_override = handle.preferred_override = Size2{px(100), px(30)};
    std::vector<Node> out;
    out.push_back(std::move(handle));
    return out;
  }));
  // The capture spans both presses to show that the complaint is repeated and not limited to the
  // first.
  testing::internal::CaptureStderr();
  kit.press(10, 10);
  kit.release(10, 10);
  kit.advance_ms(1000);
  kit.press(10, 10);
  kit.release(10, 10);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Sort handle has no container path set!\nSort handle has no container path set!\n");
}

TEST(SortHandle, GripIsThreeDimmedLines) {
  Theme theme(dark_theme_record());
  Painter p;
  p.theme = &theme;
  p.node_frame = LayoutRecord{px(10), px(20), px(100), px(30)};
  p.open_scope(1);
  SortHandle handle;
  handle.grip_color = ColorRef::rgba(0xFF8040C8);
  handle.paint(p, 0);
  ASSERT_EQ(p.frame.shapes.size(), 3u);
  const std::int16_t ys[] = {29, 35, 41};  // node top 20 + 15 ∓ 6
  for (std::size_t i = 0; i < 3; ++i) {
    const Shape& line = p.frame.shapes[i];
    // Alpha is scaled like the colours: 255 × 0.3 = 76.5 gives 77 (4D), 128 gives 38 (26), 64
    // gives 19 (13) and 200 gives 60 (3C).
    EXPECT_EQ(line.color_primary, 0x4D26133Cu);  // each channel × 0.3
    EXPECT_EQ(line.x(), 12);
    EXPECT_EQ(line.y(), ys[i]);
    // The node spans x = 10 to 110, so a line from 12 to 108 is inset by 2 px at both ends.
    EXPECT_EQ(static_cast<std::int16_t>(line.geom[1] & 0xFFFF), 108);
    EXPECT_EQ(line.style_geom, 2u);
  }
}

}  // namespace
}  // namespace orvel
