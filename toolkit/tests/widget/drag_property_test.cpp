/*
 * Exercises number fields and a slider that are edited by dragging. Whole gestures run through a
 * harness; single steps are raw pointer events whose contact holds the start and the current
 * position. The callbacks turn each phase into a message named after the phase and the value, so a
 * gesture reads back as a list such as "begin 20", "change 23", "commit 23". In the fields, the
 * first move past the threshold only claims the pointer, and later captured moves set the value
 * from the whole travel since the press.
 */
#include "toolkit/drag_property.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "../test_widgets.h"
#include "toolkit/keypad.h"
#include "toolkit/layer.h"
#include "toolkit/view_test_kit.h"
#include "widget_sink.h"

namespace orvel {
namespace {

using test::Clicked;
using testkit::ViewHarness;

// Builds a callback whose message spells out phase and value, for example "begin 0.25". The
// closure keeps its own copy of the phase, since it outlives this call.
template <class T>
PropertyCallback<T> naming(std::string phase) {
  return PropertyCallback<T>(typename PropertyCallback<T>::Closure(
      [phase](const Property<T>& p) { return std::make_unique<Clicked>(phase + " " + fmt::format("{}", p.value)); }));
}

template <class T>
PropertyBinding<T> naming_binding() {
  PropertyBinding<T> b;
  b.on_begin = naming<T>("begin");
  b.on_change = naming<T>("change");
  b.on_commit = naming<T>("commit");
  return b;
}

// The bounds are plain functions because `field_view` takes its upper bound as a function pointer.
std::uint32_t one() { return 1; }
std::uint32_t hundred() { return 100; }
std::uint32_t largest() { return std::numeric_limits<std::uint32_t>::max(); }

// The "max samples per event" field: 20 on 1..100, both bounds computed.
std::unique_ptr<Widget> field_view(std::uint32_t value, std::uint32_t (*upper)() = hundred) {
  // Both arguments are captured by value, as the builder runs after this function has returned.
  // Each build makes a new field that starts from `value`.
  return std::make_unique<test::View>([=] {
    auto field = std::make_unique<IntDragProperty<std::uint32_t>>();
    field->binding = naming_binding<std::uint32_t>();
    field->property.min = PropertyBound<std::uint32_t>::computed(one);
    field->property.max = PropertyBound<std::uint32_t>::computed(upper);
    field->property.value = value;
    Node node(std::move(field));
    node.fill = {1, 0};
    std::vector<Node> v;
    v.push_back(std::move(node).with_id("field"));
    return v;
  });
}

// Empties the harness's queue, so a second call returns only what was sent since the first. The
// list is a named local because the loop walks pointers to messages it owns.
std::vector<std::string> names(ViewHarness& kit) {
  std::vector<std::string> out;
  const MessageList list = kit.take_messages();
  for (const Clicked* c : ViewHarness::messages_of<Clicked>(list)) out.push_back(c->name);
  return out;
}

// Offsets in `moves` count from the press at x 100, not from one another, and the release repeats
// the last one. `moves` must not be empty, since `back()` is read from it.
std::vector<std::string> drag_by(ViewHarness& kit, std::vector<float> moves,
                                 PointerKind kind = PointerKind::Mouse) {
  kit.press(100, 10, 0, kind);
  for (float dx : moves) kit.drag(100 + dx, 10, 0, kind);
  kit.release(100 + moves.back(), 10, 0, kind);
  kit.frame();
  return names(kit);
}

TEST(IntDragProperty, TheDragStartsOnlyPastTheThresholdOfItsInputKind) {
  ViewHarness kit(field_view(20), 400, 100);
  EXPECT_EQ(drag_by(kit, {3}), std::vector<std::string>{});
  // 3 px is the limit and does not count as past it. The single move that passes it only claims
  // the pointer, so there is a begin and a commit but no change.
  EXPECT_EQ(drag_by(kit, {3.5f}), (std::vector<std::string>{"begin 20", "commit 20"}));
  ViewHarness touch(field_view(20), 400, 100);
  EXPECT_EQ(drag_by(touch, {10}, PointerKind::Touch), std::vector<std::string>{});
  touch.advance_ms(1000);
  EXPECT_EQ(drag_by(touch, {10.5f}, PointerKind::Touch), (std::vector<std::string>{"begin 20", "commit 20"}));

  // Pen and touch need more travel.
  test::WidgetSink sink;
  sink.frame = {0, 0, 100 * 256, 20 * 256};
  IntDragProperty<std::uint32_t> field;
  // Each row holds a track id, the travel in pixels and whether a drag starts. Ids 3 and 4 change
  // over at 6 px, ids 5 and 9 at 10 px, and the exact limit stays below the threshold.
  for (const auto& [track, travel, starts] : {std::tuple{3, 6.0f, false}, std::tuple{4, 6.5f, true},
                                              std::tuple{5, 10.0f, false}, std::tuple{9, 10.5f, true}}) {
    PointerEvent e = test::pointer_at(travel, 5, 1);
    e.contact.start = TrackSample{};
    // The contact travels to the left, so the threshold has to be tested on the size of the
    // travel, not on its sign.
    e.contact.current.x = -travel;
    e.contact.track_id = static_cast<std::uint8_t>(track);
    EXPECT_EQ(field.handle_pointer(sink.node(), e), starts ? pointer_result::kClaim : pointer_result::kPass) << track;
  }
  // Nothing starts on a field without height.
  sink.frame.height = 0;
  // 50 px is beyond each threshold tested above, so only the missing height keeps the field from
  // claiming.
  PointerEvent e = test::pointer_at(50, 5, 1);
  e.contact.start = TrackSample{};
  e.contact.current.x = 50;
  EXPECT_EQ(field.handle_pointer(sink.node(), e), pointer_result::kPass);
}

TEST(IntDragProperty, MovesAddOneUnitPerTenPixelsFromThePressWithinTheBounds) {
  // Tenths are cut towards zero: 35 px is 3.5 units and gives 23, −25 px is −2.5 units and gives
  // 18 rather than 17. 9 px adds nothing, yet a change is still sent. The 5000 px rows overshoot
  // and stop at the bounds 100 and 1.
  const struct {
    float dx;
    std::string value;
  } cases[] = {{35, "23"}, {5000, "100"}, {-5000, "1"}, {9, "20"}, {-25, "18"}};
  for (const auto& c : cases) {
    // A new harness for each case keeps the starting value at 20.
    ViewHarness kit(field_view(20), 400, 100);
    // The first move passes the threshold; each later one is a change.
    EXPECT_EQ(drag_by(kit, {c.dx / 2, c.dx}),
              (std::vector<std::string>{"begin 20", "change " + c.value, "commit " + c.value}))
        << c.dx;
  }
}

TEST(IntDragProperty, TheEndsOfBothRangesNeitherWrapNorOverflow) {
  ViewHarness kit(field_view(4294967290u, largest), 400, 100);
  // 1000 px add 100 units to 4294967290, only 5 below the largest value, so the sum has to stop
  // there and not wrap round to a small number.
  EXPECT_EQ(drag_by(kit, {50, 1000}).back(), "commit 4294967295");

  test::WidgetSink sink;
  sink.frame = {0, 0, 100 * 256, 20 * 256};
  IntDragProperty<std::int32_t> field;
  field.binding.on_commit = naming<std::int32_t>("commit");
  // No bounds are set here, so the type's own range is the limit. Five units are added just below
  // the maximum or taken from the minimum; the last row crosses no limit and gives −3 + 2 = −1.
  for (const auto& [start, dx, expected] : {std::tuple{std::numeric_limits<std::int32_t>::max() - 1, 50.0f, INT32_MAX},
                                            std::tuple{std::numeric_limits<std::int32_t>::min(), -50.0f, INT32_MIN},
                                            std::tuple{-3, 25.0f, -1}}) {
    field.property.value = start;
    PointerEvent e = test::pointer_at(dx, 5, 1);
    e.contact.start = TrackSample{};
    e.contact.current.x = dx;
    EXPECT_EQ(field.handle_pointer(sink.node(), e), pointer_result::kClaim);
    e.capture_state = 1;
    // The same event is sent twice: uncaptured it only claims, captured it moves the value.
    field.handle_pointer(sink.node(), e);
    EXPECT_EQ(field.property.value, expected) << start;
  }
}

TEST(IntDragProperty, ShowsUnsignedValuesUnsignedAndKeepsItsHeight) {
  const Theme theme(dark_theme_record());
  IntDragProperty<std::uint32_t> field;
  field.property.value = 4294967295u;
  Painter p = test::painter_for(theme, {0, 0, 200 * 256, 24 * 256});
  field.paint(p, 0);
  // Ten digits prove the unsigned reading; the same bits taken as signed would show "-1", two
  // glyphs.
  EXPECT_EQ(test::count_of_type(p.frame.shapes, shape_type::kGlyph), 10u);  // "4294967295"
  EXPECT_EQ(field.cursor_kind(), 4);

  IntDragProperty<std::uint32_t> next;
  next.take_state(*field.as_any());
  field.drag_state = {3, 77};
  // The second hand-over replaces what the first one took. The hold and the start value have to
  // reach the new widget, or a drag could not go on from where it began.
  next.take_state(*field.as_any());
  EXPECT_EQ(next.drag_state.hold, 3u);
  EXPECT_EQ(next.drag_state.start_value, 77u);
}

TEST(IntDragProperty, ADoubleTapOpensTheKeypadOverACopyOfTheProperty) {
  ViewHarness kit(field_view(20), 400, 100);
  kit.tap("field");
  EXPECT_EQ(kit.layers().size(), 1u);  // a single tap does nothing
  // The second tap follows after 100 ms, soon enough to pair with the first as a double tap.
  kit.advance_ms(100);
  kit.tap("field");
  kit.frame();
  ASSERT_EQ(kit.layers().size(), 2u);
  EXPECT_EQ(kit.layer(1).name, "keypad");
  Node* keypad = kit.find_widget<NumericKeypad<std::uint32_t>>();
  ASSERT_NE(keypad, nullptr);
  auto& widget = ViewHarness::widget_of<NumericKeypad<std::uint32_t>>(*keypad);
  EXPECT_EQ(widget.property.value, 20u);
  EXPECT_FALSE(widget.decimal);
  EXPECT_EQ(widget.display_text(), "20");
  // Neither the taps nor the opening keypad may send begin, change or commit: the queue was not
  // read before this point.
  EXPECT_TRUE(names(kit).empty());
}

// ---- float field ----

TEST(FloatDragProperty, MovesAlongItsAxisByAHundredthPerPixel) {
  test::WidgetSink sink;
  sink.frame = {0, 0, 100 * 256, 20 * 256};
  for (bool vertical : {false, true}) {
    FloatDragProperty field;
    field.vertical = vertical;
    field.binding.on_change = naming<float>("change");
    field.property.value = 1.0f;
    field.property.max = PropertyBound<float>::fixed(1.5f);
    PointerEvent e = test::pointer_at(0, 0, 1);
    e.contact.start = TrackSample{};
    // Sideways travel on a vertical field is not a drag.
    e.contact.current.x = vertical ? 20 : 0;
    e.contact.current.y = vertical ? 0 : 20;
    EXPECT_EQ(field.handle_pointer(sink.node(), e), pointer_result::kPass);
    // Now the 20 px run along the field's own axis. For a vertical field up is negative y, so −20
    // px adds 0.2 just as 20 px to the right does.
    e.contact.current.x = vertical ? 0 : 20;
    e.contact.current.y = vertical ? -20 : 0;  // upwards increases
    EXPECT_EQ(field.handle_pointer(sink.node(), e), pointer_result::kClaim);
    e.capture_state = 1;
    field.handle_pointer(sink.node(), e);
    EXPECT_FLOAT_EQ(field.property.value, 1.2f) << vertical;
    // 2000 px from the press would add 20, which the bound cuts to 1.5. The travel is measured
    // from the start value 1.0, not added to 1.2.
    e.contact.current.x *= 100;
    e.contact.current.y *= 100;
    field.handle_pointer(sink.node(), e);
    EXPECT_FLOAT_EQ(field.property.value, 1.5f) << vertical;
    // Only the two captured moves send something: the claim adds no message, as no begin callback
    // is bound.
    EXPECT_EQ(sink.take_messages().size(), 2u);
  }
}

TEST(FloatDragProperty, PaintsTicksThatMoveWithTheValueAndOpensTheKeypadOnlyWhenAsked) {
  const Theme theme(dark_theme_record());
  // Paints a field of 100 px and collects the x of its ticks. The first shape is left out by the
  // loop's start and the text by its type.
  auto tick_xs = [&](float value) {
    FloatDragProperty field;
    field.property.value = value;
    Painter p = test::painter_for(theme, {0, 0, 100 * 256, 20 * 256});
    field.paint(p, 0);
    std::vector<std::int32_t> xs;
    for (std::size_t i = 1; i < p.frame.shapes.size(); ++i)
      if (p.frame.shapes[i].type() != shape_type::kGlyph) xs.push_back(p.frame.shapes[i].x());
    return xs;
  };
  EXPECT_EQ(tick_xs(0.0f), (std::vector<std::int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(tick_xs(0.3f).front(), 7);  // (−3 mod 10) px

  test::WidgetSink sink;
  sink.frame = {0, 0, 100 * 256, 20 * 256};
  FloatDragProperty field;
  TrackEvent twice;
  twice.kind = TrackEventKind::DoubleTapClick;
  // Without the flag the event is left unhandled and no layer is queued, which the single
  // operation counted below confirms.
  EXPECT_EQ(field.handle_track_event(sink.node(), twice), 0);
  field.keypad_on_double_tap = true;
  EXPECT_EQ(field.handle_track_event(sink.node(), twice), 1);
  ASSERT_EQ(sink.layer_ops.size(), 1u);
  auto* keypad = dynamic_cast<NumericKeypad<float>*>(sink.layer_ops[0].layer->root_widget.get());
  ASSERT_NE(keypad, nullptr);
  EXPECT_TRUE(keypad->decimal);
}

// ---- slider ----

std::unique_ptr<Widget> slider_view(float value, std::optional<float> upper, bool vertical = false) {
  return std::make_unique<test::View>([=] {
    auto slider = std::make_unique<PropertySlider>();
    slider->binding = naming_binding<float>();
    slider->property.min = PropertyBound<float>::fixed(0.0f);
    // No upper limit means an unbounded property, for which a position on the bar has no value.
    slider->property.max = upper ? PropertyBound<float>::fixed(*upper) : PropertyBound<float>::unbounded();
    slider->property.value = value;
    slider->vertical = vertical;
    Node node(std::move(slider));
    node.fill = {1, 0};
    if (vertical) node.min_override = node.preferred_override = Size2{40 * 256, 200 * 256};
    std::vector<Node> v;
    v.push_back(std::move(node).with_id("slider"));
    return v;
  });
}

TEST(PropertySlider, AValueAboveTheRangePaintsAFullBarAndItsOwnText) {
  const Theme theme(dark_theme_record());
  PropertySlider slider;
  slider.property.min = PropertyBound<float>::fixed(0.0f);
  slider.property.max = PropertyBound<float>::fixed(1.0f);
  slider.property.value = 1.37f;
  Painter p = test::painter_for(theme, {0, 0, 200 * 256, 24 * 256});
  slider.paint(p, 0);
  ASSERT_GE(p.frame.shapes.size(), 2u);
  // The bar stops at the slider's full 200 px although 1.37 lies above the maximum, while the text
  // keeps the real value.
  EXPECT_EQ(p.frame.shapes[1].width(), 200);
  EXPECT_EQ(test::count_of_type(p.frame.shapes, shape_type::kGlyph), 4u);  // "1.37"

  slider.property.max = PropertyBound<float>::fixed(0.0f);  // min = max: no fill
  // With equal bounds the share of the range would be a division by zero; the fill is 0 and a
  // position gives the one value there is.
  EXPECT_EQ(slider.fill_steps(), 0);
  EXPECT_EQ(slider.value_at(150, 5, 200, 24), 0.0f);
}

TEST(PropertySlider, ADragFollowsThePointerAndATapSendsBeginAndCommitOnly) {
  ViewHarness kit(slider_view(0.5f, 1.0f), 400, 100);
  const testkit::RectPx r = testkit::rect_px(*kit.find("slider"));
  // x 100 of 400 px is a quarter of the range. The 2 px drag stays under the threshold, so the
  // gesture counts as a tap and sets 0.25.
  kit.press(100, r.y + 2);
  kit.drag(102, r.y + 2);
  kit.release(100, r.y + 2);
  kit.frame();
  EXPECT_EQ(names(kit), (std::vector<std::string>{"begin 0.25", "commit 0.25"}));  // a tap

  kit.advance_ms(1000);
  kit.press(100, r.y + 2);
  kit.drag(200, r.y + 2);
  kit.drag(300, r.y + 2);
  kit.release(300, r.y + 2);
  kit.frame();
  // Begin carries the value at the move that started the drag, 200 / 400 = 0.5, not the one at the
  // press. The next move gives 300 / 400 = 0.75.
  EXPECT_EQ(names(kit), (std::vector<std::string>{"begin 0.5", "change 0.75", "commit 0.75"}));
}

TEST(PropertySlider, WithoutAnUpperBoundTheValueStaysButTheMessagesAreSent) {
  ViewHarness kit(slider_view(0.5f, std::nullopt), 400, 100);
  const testkit::RectPx r = testkit::rect_px(*kit.find("slider"));
  kit.press(100, r.y + 2);
  kit.drag(200, r.y + 2);
  kit.drag(300, r.y + 2);
  kit.release(300, r.y + 2);
  kit.frame();
  // Without a maximum the pointer cannot be turned into a value, so all three phases report the
  // old 0.5.
  EXPECT_EQ(names(kit), (std::vector<std::string>{"begin 0.5", "change 0.5", "commit 0.5"}));
}

TEST(PropertySlider, AVerticalSliderGivesTheMaximumAtItsTopAndTheMinimumAtItsBottom) {
  PropertySlider slider;
  slider.vertical = true;
  slider.property.min = PropertyBound<float>::fixed(-2.0f);
  slider.property.max = PropertyBound<float>::fixed(4.0f);
  EXPECT_EQ(slider.value_at(5, 0, 40, 200), 4.0f);
  EXPECT_EQ(slider.value_at(5, 200, 40, 200), -2.0f);
  // y 150 of 200 is a quarter of the way up from the bottom: −2 + 6 × 0.25 = −0.5.
  EXPECT_EQ(slider.value_at(5, 150, 40, 200), -0.5f);
  EXPECT_EQ(slider.cursor_kind(), 5);
  const auto begin = tracked_value_edit_begin(slider.property);
  EXPECT_EQ(message_as<PropertyMessage>(*begin)->tag, property_tag::kBegin);
  EXPECT_EQ(message_as<PropertyMessage>(*tracked_value_edit_change(slider.property))->tag, property_tag::kChange);
}

}  // namespace
}  // namespace orvel
