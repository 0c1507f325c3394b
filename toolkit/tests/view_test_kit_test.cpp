/*
 * Exercises ViewHarness, which builds a widget tree and drives it through frames. sample_view
 * supplies a row with a plain control, a ticking widget that has state and a sender with prepared
 * output. The tests act on the kit by tap, press, clock advance, rebuild or flushed output, and
 * then look at nodes, messages and layers. Nodes are looked up again after a rebuild because the
 * tree has been replaced.
 */
#include <gtest/gtest.h>

#include "test_delegate.h"
#include "test_widgets.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using test::Control;
using test::View;
using testkit::RectPx;
using testkit::ViewHarness;

// Counts its ticks and node messages; answers a node message by emitting one message.
struct Ticker : WidgetOf<Ticker> {
  int ticks = 0;
  int rebuilt_from = -1;
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.tick_interval = TickInterval::every(Duration::from_millis(500));
    o.autofocus = 1;
    return o;
  }
  // Lends a pointer into this widget, so the old widget must still exist when take_state runs on
  // its successor.
  std::optional<AnyMut> as_any() override { return AnyMut::of(&ticks); }
  // get returns null for a state of another type, in which case both counters keep their initial
  // values.
  void take_state(AnyMut s) override {
    if (int* t = s.get<int>()) rebuilt_from = ticks = *t;
  }
  void tick(const NodeContext&, Duration) override { ++ticks; }
  FrameOutput handle_node_message(const Message& m) override {
    if (message_as<test::Clicked>(m)) return FrameOutput::message(std::make_unique<test::Clicked>("reply"));
    return {};
  }
};

// A control that keeps the output it sends when pressed.
struct Sender : WidgetOf<Sender>, PreparedOutputSource {
  FrameOutput output;
  Sender() = default;
  // Messages are owned through unique_ptr, so a copy has to go through clone().
  Sender(const Sender& other) : WidgetOf<Sender>(), PreparedOutputSource(), output(other.output.clone()) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  const FrameOutput& prepared_output() const override { return output; }
};

std::unique_ptr<Widget> sample_view(test::Log log) {
  // The lambda runs again on a rebuild and must therefore create its nodes anew rather than
  // capture them.
  return std::make_unique<View>([log] {
    Node row = Node::container(0);
    static_cast<FlexBox&>(*row.widget).spacing = SizeRef{4 * 256, 0};
    row.fill = {1, 0};
    row.push_child(Node(std::make_unique<Control>("ok", log)).with_id("dialog.ok"));
    row.push_child(Node(std::make_unique<Ticker>()).with_id("dialog.ticker"));
    auto sender = std::make_unique<Sender>();
    sender->output = FrameOutput::message(std::make_unique<test::Clicked>("save"));
    sender->output.layer_ops.push_back(LayerOp::close());
    row.push_child(Node(std::move(sender)).with_id("dialog.save"));
    std::vector<Node> v;
    v.push_back(std::move(row));
    return v;
  });
}

TEST(ViewHarness, BuildsLaysOutAndFindsByIdentity) {
  ViewHarness kit(sample_view(test::make_log()), 800, 600);
  EXPECT_EQ(testkit::rect_px(kit.root()), (RectPx{0, 0, 800, 600}));
  Node* ok = kit.find("dialog.ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(testkit::rect_px(*ok), (RectPx{0, 0, 100, 20}));
  // The control is 100 px wide and the row's spacing 4 px, so the ticker starts at 104.
  EXPECT_EQ(testkit::rect_px(*kit.find("dialog.ticker")).x, 104);
  EXPECT_EQ(kit.find("missing"), nullptr);
  const FrameOutput* save = kit.prepared_output_of("dialog.save");
  ASSERT_NE(save, nullptr);
  ASSERT_EQ(save->messages.size(), 1u);
  EXPECT_EQ(message_as<test::Clicked>(*save->messages[0])->name, "save");
  EXPECT_EQ(save->layer_ops.at(0).kind, LayerOp::kClose);
  EXPECT_EQ(kit.prepared_output_of("dialog.ok"), nullptr);
  EXPECT_NE(kit.find_widget<Ticker>(), nullptr);
  EXPECT_NE(ViewHarness::dump(kit.root()).find("Control"), std::string::npos);
  // The first node asking for autofocus got the focus at the end of the first frame.
  EXPECT_EQ(kit.routing().focus_target, kit.find("dialog.ticker")->address);
}

TEST(ViewHarness, TicksOnTheInjectedClockAndCarriesStateAcrossRebuilds) {
  ViewHarness kit(sample_view(test::make_log()));
  // Frames fall at 300, 600, 900 and 1200 ms. With a 500 ms interval the ticks happen at the
  // frames of 600 and 1200, hence 2 and not 4.
  for (int i = 0; i < 4; ++i) {
    kit.advance_ms(300);
    kit.frame();
  }
  auto& ticker = ViewHarness::widget_of<Ticker>(*kit.find("dialog.ticker"));
  EXPECT_EQ(ticker.ticks, 2);
  kit.rebuild();
  // The count moved from the old widget through as_any and take_state; a new widget that missed it
  // would still hold -1.
  auto& rebuilt = ViewHarness::widget_of<Ticker>(*kit.find("dialog.ticker"));
  EXPECT_NE(&rebuilt, &ticker);
  EXPECT_EQ(rebuilt.rebuilt_from, 2);
}

TEST(ViewHarness, DeliversNodeMessagesAndHandlesTheirOutputInTheSameFrame) {
  ViewHarness kit(sample_view(test::make_log()));
  Node* ticker = kit.find("dialog.ticker");
  FlushContext flush = kit.dispatch_context().event_context(kit.layer()).flush;
  // One output carries both a message addressed to the ticker and an unaddressed one. The frame
  // delivers the first to handle_node_message, whose reply is queued behind the plain message,
  // which explains the order plain, reply.
  FrameOutput out = FrameOutput::node_message(std::make_unique<test::Clicked>("x"), ticker->address);
  out.messages.push_back(std::make_unique<test::Clicked>("plain"));
  flush_frame_output(flush, std::move(out));
  kit.frame();
  MessageList got = kit.take_messages();
  auto clicked = ViewHarness::messages_of<test::Clicked>(got);
  ASSERT_EQ(clicked.size(), 2u);
  EXPECT_EQ(clicked[0]->name, "plain");
  EXPECT_EQ(clicked[1]->name, "reply");
  EXPECT_EQ(kit.find("dialog.ticker")->expansion, 1);  // regenerated in that frame
}

TEST(ViewHarness, PaintsAndFadesOutAClosedPopupAsTheProgramDoes) {
  ViewHarness kit(std::make_unique<test::Root>(test::test_view));
  EXPECT_FALSE(kit.layer(0).shapes.displayed.empty());
  kit.tap("open");
  ASSERT_EQ(kit.layers().size(), 2u);
  EXPECT_FALSE(kit.layer(1).shapes.displayed.empty());
  kit.press(1200, 700);  // outside the popup: closes it
  kit.release(1200, 700);
  kit.advance_ms(16);
  // After 16 ms the root is gone but the layer is still listed, so code that walks the layers has
  // to expect a null root.
  kit.frame();
  ASSERT_EQ(kit.layers().size(), 2u);  // fading out, no longer built
  EXPECT_EQ(kit.layer(1).lifecycle, 2);
  EXPECT_FALSE(kit.layer(1).root);
  kit.advance_ms(100);
  kit.frame();
  EXPECT_EQ(kit.layers().size(), 1u);
}

}  // namespace
}  // namespace orvel
