/*
 * Checks the two on/off widgets, a text toggle and a sliding switch, by calling their handlers,
 * paint and size methods directly. A sink supplies the node context and collects the messages,
 * while a painter records shapes whose number, type and position show the state. A release flips
 * the value and commits it, either as a plain property message or wrapped for a target node. The
 * final test covers the painter's circle, the shape the switch draws as its knob.
 */
#include "toolkit/toggle.h"

#include <gtest/gtest.h>

#include "widget_sink.h"

namespace orvel {
namespace {

constexpr std::int32_t px(int v) { return v * 256; }

// Only the commit callback is set, so the message counts in these tests are counts of commits.
PropertyBinding<bool> committing() {
  PropertyBinding<bool> b;
  b.on_commit = PropertyCallback<bool>(&make_property_message<bool>);
  return b;
}

TEST(Toggle, AReleaseFlipsToOnAndCommitsTrueOnce) {
  const Theme theme(dark_theme_record());
  test::WidgetSink sink;
  Toggle toggle = Toggle::with_binding(Toggle{}, committing());
  // Paints into a new painter on each call, so the glyph count reflects the current label: three
  // for "OFF", two for "ON".
  auto glyphs = [&] {
    Painter p = test::painter_for(theme, {0, 0, px(80), px(24)});
    toggle.paint(p, 0);
    return test::count_of_type(p.frame.shapes, shape_type::kGlyph);
  };
  EXPECT_EQ(glyphs(), 3u);  // "OFF"

  // Phase 3 is the release. No press comes before it, so the flip depends on the release alone.
  EXPECT_EQ(toggle.handle_pointer(sink.node(), test::pointer_at(5, 5, 3)), pointer_result::kHandled);
  EXPECT_TRUE(toggle.property.value);
  EXPECT_TRUE(sink.flags.needs_paint && sink.flags.needs_render);
  EXPECT_EQ(glyphs(), 2u);  // "ON"
  const MessageList sent = sink.take_messages();
  // Guards the sent[0] access below and shows that one release commits once.
  ASSERT_EQ(sent.size(), 1u);
  const auto* m = message_as<PropertyMessage>(*sent[0]);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->id, toggle.property.id);
  EXPECT_EQ(*m->value_as<bool>(), true);
  EXPECT_EQ(m->tag, property_tag::kCommit);
}

TEST(Toggle, PressesMovesAndHoversChangeNothingOnEitherWidget) {
  test::WidgetSink sink;
  Toggle toggle = Toggle::with_binding(Toggle{}, committing());
  Switch knob;
  knob.binding = committing();
  // Phases 0, 1 and 2 are down, drag and hover. They are reported as handled, so they go no
  // further, yet they change no value and request no repaint.
  for (std::uint8_t phase : {0, 1, 2}) {
    EXPECT_EQ(toggle.handle_pointer(sink.node(), test::pointer_at(1, 1, phase)), pointer_result::kHandled);
    EXPECT_EQ(knob.handle_pointer(sink.node(), test::pointer_at(1, 1, phase)), pointer_result::kHandled);
  }
  EXPECT_FALSE(toggle.property.value || knob.property.value);
  EXPECT_TRUE(sink.take_messages().empty());
  EXPECT_FALSE(sink.flags.needs_paint);
}

TEST(Toggle, WithATargetTheCommitGoesToThatNodeOnly) {
  test::WidgetSink sink;
  PropertyBinding<bool> binding = committing();
  // With a target set, the commit is wrapped in a NodeMessage carrying this address. The count of
  // one below shows that no bare property message is sent beside it.
  binding.target = NodeAddress{7, NodePath::of({1})};
  Switch knob;
  knob.binding = binding;
  knob.handle_pointer(sink.node(), test::pointer_at(1, 1, 3));
  const MessageList sent = sink.take_messages();
  ASSERT_EQ(sent.size(), 1u);
  const auto* node_message = message_as<NodeMessage>(*sent[0]);
  ASSERT_NE(node_message, nullptr);
  EXPECT_EQ(node_message->address, *binding.target);
  EXPECT_EQ(*message_as<PropertyMessage>(*node_message->message)->value_as<bool>(), true);
}

TEST(Switch, PaintsAPillAndAKnobAtEitherEnd) {
  const Theme theme(dark_theme_record());
  for (bool on : {false, true}) {
    Switch knob;
    knob.property.value = on;
    Painter p = test::painter_for(theme, {0, 0, px(40), px(20)});
    knob.paint(p, 0);
    ASSERT_EQ(p.frame.shapes.size(), 2u);
    const Shape& pill = p.frame.shapes[0];
    EXPECT_EQ(pill.type(), shape_type::kRoundedRect);
    EXPECT_EQ(pill.width(), 40);
    EXPECT_EQ(pill.height(), 20);
    // The low byte of style_geom holds the radius, and the next byte the stroke width, as the
    // circle test shows.
    EXPECT_EQ(pill.style_geom & 0xFF, 10u);  // corner radius: half the height
    EXPECT_EQ(pill.color_primary, on ? theme.color(ColorRef::accent(), 0)
                                     : theme.box_style(BoxStyleRef::surface(2), 0).fill);
    // The knob is recorded after the pill so that it is drawn on top of it.
    const Shape& circle = p.frame.shapes[1];
    EXPECT_EQ(circle.type(), shape_type::kCircle);
    EXPECT_EQ(circle.width(), 16);  // radius 8
    // The centre sits half the height from the end: 10 when off and 40 − 10 = 30 when on. A radius
    // of 8 leaves 2 px between knob and edge.
    EXPECT_EQ(circle.x() + circle.width() / 2, on ? 30 : 10);
    EXPECT_EQ(circle.y() + circle.height() / 2, 10);
    EXPECT_EQ(circle.color_primary, theme.color(ColorRef::text(1), 0));
  }
}

TEST(Switch, SizesFollowTheThemesLargestGap) {
  const Theme theme(dark_theme_record());
  Node node;
  const LayoutContext context{node, px(6), nullptr, &theme, &test::shared_widget_resources()};
  Switch knob;
  // Axis 1 is the height and axis 0 the width, so a switch is twice as wide as it is high.
  EXPECT_EQ(knob.min_size(context, 1), theme.gap(3));
  EXPECT_EQ(knob.preferred_size(context, 0), 2 * theme.gap(3));
  Toggle toggle;
  EXPECT_EQ(toggle.min_size(context, 0), 0);
  EXPECT_GT(toggle.min_size(context, 1), 2 * theme.button_padding(0, toggle.style.padding));
  // The shared resources are built with four font sizes, so index 200 finds no font. The size then
  // falls to 0 and the call still returns.
  toggle.style.font_index = 200;
  EXPECT_EQ(toggle.preferred_size(context, 1), 0);
}

TEST(PainterCircle, ConvertsItsSquareWithTheDisplayScaleAndCarriesTheStroke) {
  const Theme theme(dark_theme_record());
  Painter p = test::painter_for(theme, {0, 0, px(100), px(100)}, 2.0f);
  // The square around the circle starts at 10 − 8 = 2 and is 16 wide; doubled by the scale, that
  // gives 4 and 32. The 1 px stroke becomes 2.
  p.push_circle(px(10), px(10), px(8), CircleStyle{0xFF0000FFu, 0xFFFFFFFFu, px(1)});
  const Shape& s = p.frame.shapes.at(0);
  EXPECT_EQ((std::array<int, 4>{s.x(), s.y(), s.width(), s.height()}), (std::array<int, 4>{4, 4, 32, 32}));
  EXPECT_EQ(s.type(), shape_type::kCircle);
  EXPECT_EQ((s.style_geom >> 8) & 0xFF, 2u);  // stroke width in device px
  EXPECT_EQ(s.color_secondary, 0xFFFFFFFFu);
  EXPECT_EQ(s.opacity(), 255);

  // No scope was opened, and the check stops the program before the absent resources or theme
  // matter.
  Painter unscoped(nullptr);
  EXPECT_DEATH(unscoped.push_circle(0, 0, 1, {}), "Missing painter scope");
}

}  // namespace
}  // namespace orvel
