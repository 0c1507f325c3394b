/*
 * Tests the colour widgets: hexadecimal text, chart geometry and picking, channel sliders, the hex
 * field, swatches and the modal a swatch opens. Pure functions are called directly, and painting
 * is checked by running paint on a bare Painter. Interaction goes through a Kit, which builds the
 * widget in a harness, feeds it pointer and key input, and records the property edits that reach
 * the application. Calling take() returns those edits and empties the record, so a test takes them
 * step by step. Edits are not fed back into the widget's source, so a rebuild starts from the
 * source's own colour.
 */
#include "ui/color_widgets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/model/picked_color.h"
#include "toolkit/app_delegate.h"
#include "toolkit/key.h"
#include "toolkit/painter.h"
#include "toolkit/view_test_kit.h"
#include "node_view.h"

namespace orvel {
namespace {

using model::Color;
using model::PickedColor;
using testkit::ViewHarness;

// Allows for float rounding only. One step of an 8-bit channel is about 0.0039, so a result that
// is off by one byte still fails.
constexpr float kTol = 1e-4f;

// A property edit as the application received it (the harness keeps only clones, which
// all read as commits).
struct Edit {
  // The phase of the edit, one of the property_tag values: begin, change or commit.
  std::uint8_t tag = 0;
  UniqueId id;
  std::any value;
  // V must be exactly the type the widget sent. On a mismatch the pointer form of any_cast gives
  // null, and this dereferences it, so tests that aren't sure of the type cast by hand and check
  // first.
  template <class V>
  const V& as() const {
    return *std::any_cast<V>(&value);
  }
};

// Stands in for the application. It notes property edits in the order they arrive, ignores other
// messages, and changes nothing in response, so no widget ever sees its own edit come back.
class Recorder final : public AppDelegate {
 public:
  std::vector<Edit> edits;
  // The interface must hand out a reference to some state; the views under test don't read it, so
  // an int will do.
  int state = 0;
  AnyRef as_any() const override { return AnyRef::of(&state); }
  AnyMut as_any_mut() override { return AnyMut::of(&state); }
  void handle_message(const Message& m, const InputState&, GpuContextSlot) override {
    // Copies the parts out, since the message is only borrowed for the call.
    if (const auto* p = message_as<PropertyMessage>(m)) edits.push_back({p->tag, p->id, p->value});
  }
  void write_app_name(std::string& sink) const override { sink += "Orvel"; }
  bool request_quit(MessageList&) override { return true; }
  bool should_quit() override { return false; }
  std::shared_ptr<const Theme> current_theme() override { return nullptr; }
};

// A harness over one view whose property edits are recorded with their phases.
struct Kit {
  // The application is attached before the first rebuild. The function make is kept by the view
  // and runs again on rebuilds, so whatever it captures must live as long as the kit.
  Kit(std::function<Node()> make, float w, float h) {
    kit = std::make_unique<ViewHarness>(uitest::node_view(std::move(make)), w, h);
    kit->app = &app;
    kit->rebuild();
  }
  // Drops the harness's own clones, then moves the recorded edits out and leaves the list empty.
  // Each call therefore returns only what arrived since the previous one.
  std::vector<Edit> take() {
    kit->take_messages();
    return std::exchange(app.edits, {});
  }
  // Declared before the harness, so it outlives the harness that points at it.
  Recorder app;
  std::unique_ptr<ViewHarness> kit;
};

// Reduces edits to their phases, so one comparison checks both the number and the order of the
// messages.
std::vector<std::uint8_t> tags(const std::vector<Edit>& list) {
  std::vector<std::uint8_t> out;
  for (const Edit& e : list) out.push_back(e.tag);
  return out;
}

// Pins a widget to a fixed size in pixels, so pointer positions in the tests can be worked out by
// hand. Layout counts in 1/256 px: a width of 200 becomes 51200. Minimum and preferred size are
// set alike, so that layout has no smaller size to fall back on.
template <class W>
Node sized(std::unique_ptr<W> widget, std::int32_t w, std::int32_t h, std::string_view id) {
  Node node(std::move(widget));
  node.min_override = Size2{w * 256, h * 256};
  node.preferred_override = Size2{w * 256, h * 256};
  return std::move(node).with_id(id);
}

// ---- hexadecimal text ----

TEST(HexColorText, FormatsStraightChannelsWithAlpha) {
  // The input is premultiplied, and bytes are cut off rather than rounded: 0.5 * 255 = 127.5 gives
  // 7F. In the third case 0.25 / 0.5 = 0.5 gives 7F again. Zero alpha gives all zeros with no
  // division by it, and channels outside 0 to 1 are clamped.
  EXPECT_EQ(format_hex_color({1, 0.5f, 0, 1}), "#FF7F00FF");
  EXPECT_EQ(format_hex_color({0.3f, 0.2f, 0.1f, 0}), "#00000000");
  EXPECT_EQ(format_hex_color({0.25f, 0.25f, 0, 0.5f}), "#7F7F007F");
  EXPECT_EQ(format_hex_color({2, -1, 0, 1}), "#FF0000FF");
}

TEST(HexColorText, ParsesPairsAndRejectsEverythingElse) {
  // The byte 80 is 128, so it reads as 128 / 255, slightly more than one half. This is why parsing
  // 80 and formatting 0.5 don't mirror each other.
  const float half = 128.0f / 255.0f;
  struct Case {
    const char* text;
    std::optional<Color> color;
  };
  // Leading # signs are skipped, however many there are, and then 6 or 8 characters must remain.
  // With alpha 80 the colour is premultiplied: green becomes half * half. A plus sign counts as
  // part of a pair, so +f is 15, while a minus is refused. The last text has six characters but
  // seven bytes; its literal is split so that the hex escape doesn't swallow the f that follows.
  const Case cases[] = {
      {"ff8000", Color{1, half, 0, 1}},
      {"#FF8000", Color{1, half, 0, 1}},
      {"##ff8000", Color{1, half, 0, 1}},
      {"#FF800080", Color{half, half * half, 0, half}},
      {"+f+f+f", Color{15 / 255.0f, 15 / 255.0f, 15 / 255.0f, 1}},
      {"#FFF", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#GG8000", std::nullopt},
      {"-f-f-f", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"\xC3\xBF""f8000", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_hex_color(c.text);
    ASSERT_EQ(parsed.has_value(), c.color.has_value()) << c.text;
    // Both sides are empty here, so there is no colour to compare.
    if (!parsed) continue;
    EXPECT_NEAR(parsed->r, c.color->r, kTol) << c.text;
    EXPECT_NEAR(parsed->g, c.color->g, kTol) << c.text;
    EXPECT_NEAR(parsed->b, c.color->b, kTol) << c.text;
    EXPECT_NEAR(parsed->a, c.color->a, kTol) << c.text;
  }
}

TEST(ColorEnums, OutOfRangeBytesFallBack) {
  EXPECT_EQ(color_chart_layout_from_byte(4), ColorChartLayout::LBarHSDisc);
  // Stored layout and slider bytes fall back to a default when out of range, so a setting always
  // gives a usable view. A channel has no sensible default: byte 8 is past the last one and gives
  // nullopt.
  EXPECT_EQ(color_chart_layout_from_byte(200), ColorChartLayout::HRingSVSquare);
  EXPECT_EQ(color_chart_layout_name(static_cast<ColorChartLayout>(9)), "HRingSVSquare");
  EXPECT_EQ(color_slider_mode_from_byte(2), ColorSliderMode::None);
  EXPECT_EQ(color_slider_mode_from_byte(7), ColorSliderMode::Rgb);
  EXPECT_EQ(color_channel_from_byte(7), ColorChannel::Alpha);
  EXPECT_EQ(color_channel_from_byte(8), std::nullopt);
}

// ---- chart ----

TEST(ColorChartGeometry, RingSquareAndBarLayouts) {
  const ColorChartGeometry ring = color_chart_geometry(ColorChartLayout::HRingSVSquare, 200 * 256, 200 * 256);
  // The square is centred: (51200 - 28213) / 2 = 11493.5, cut to 11493. All lengths are in 1/256
  // px.
  EXPECT_EQ(ring.main_x, 11493);
  EXPECT_EQ(ring.main_y, 11493);
  EXPECT_EQ(ring.main_side, 28213);

  // Narrower than tall: the side is limited by W - W/32 - 31W/256.
  const ColorChartGeometry narrow = color_chart_geometry(ColorChartLayout::HBarSVSquare, 100 * 256, 200 * 256);
  // Worked through for W = 25600: the gap is 800 and the bar 3100, leaving 21700. Centring down
  // gives (51200 - 21700) / 2 = 14750, and the bar starts at 21700 + 800 = 22500.
  EXPECT_EQ(narrow.main_side, 21700);
  EXPECT_EQ(narrow.main_y, 14750);
  EXPECT_EQ(narrow.bar_x, 22500);
  EXPECT_EQ(narrow.bar_width, 3100);
  // Wider: nothing is centred across; the bar follows the main element.
  const ColorChartGeometry wide = color_chart_geometry(ColorChartLayout::VBarHSDisc, 400 * 256, 100 * 256);
  EXPECT_EQ(wide.main_x, 0);
  EXPECT_EQ(wide.main_y, 0);
  // Here the height of 25600 sets the side. The gap still comes from the width, 102400 / 32 =
  // 3200, which puts the bar at 28800.
  EXPECT_EQ(wide.main_side, 25600);
  EXPECT_EQ(wide.bar_x, 28800);
}

TEST(ColorChartPick, MapsEachPartOfEachLayout) {
  // The result keeps every coordinate that the pressed part doesn't control, so those expected
  // values are this colour's 0.25, 0.5 or 0.5.
  const PickedColor start = model::picked_color_from_hsv(0.25f, 0.5f, 0.5f, 1.0f);
  // 200 x 200: side 169.53125 px at top 15.234375 px; the bar from 175.78 px.
  const float S = 169.53125f, T = 15.234375f, bar = 185.0f, L = 44.895926f, C = 110.208148f;
  struct Case {
    ColorChartLayout layout;
    float x, y;  // press and pointer
    float px, py;
    std::array<float, 3> hsv;
  };
  using K = ColorChartLayout;
  // The press picks the part and the pointer sets the value, even when the pointer has left that
  // part. Hue grows downwards on its bar, whereas value grows upwards: T + S/4 gives 0.75. On the
  // disc, a point S/4 right of the centre is half the radius, hence saturation 0.5. A hue bar
  // dragged past its end stops at 1 and doesn't wrap to 0.
  const Case cases[] = {
      {K::HRingSVSquare, 180, 100, 180, 100, {0.5f, 0.5f, 0.5f}},              // ring, right of centre
      {K::HRingSVSquare, 100, 20, 100, 20, {0.25f, 0.5f, 0.5f}},               // ring, top
      {K::HRingSVSquare, 100, 100, L + C / 4, L + C / 2, {0.25f, 0.25f, 0.5f}},  // square
      {K::HRingSVSquare, 100, 100, -50, 400, {0.25f, 0.0f, 0.0f}},             // square, clamped
      {K::HBarSVSquare, 50, 100, S / 2, T + S / 4, {0.25f, 0.5f, 0.75f}},
      {K::HBarSVSquare, 50, 100, 1000, -100, {0.25f, 1.0f, 1.0f}},             // clamped at the corner
      {K::HBarSVSquare, bar, 100, bar, T + 0.75f * S, {0.75f, 0.5f, 0.5f}},
      {K::HBarSVSquare, bar, 100, 0, 900, {1.0f, 0.5f, 0.5f}},                 // bar keeps the drag
      {K::VBarHSSquare, 50, 100, S / 2, T + S / 4, {0.5f, 0.75f, 0.5f}},
      {K::VBarHSSquare, bar, 100, bar, T + S / 4, {0.25f, 0.5f, 0.75f}},
      {K::VBarHSDisc, 50, 100, 0.75f * S, T + S / 2, {0.5f, 0.5f, 0.5f}},
      {K::VBarHSDisc, 50, 100, S / 2, 5000, {0.75f, 1.0f, 0.5f}},              // rim: saturation stops at 1
      {K::VBarHSDisc, bar, 100, bar, T, {0.25f, 0.5f, 1.0f}},
  };
  for (const Case& c : cases) {
    const PickedColor got = color_chart_pick(c.layout, start, 200 * 256, 200 * 256, c.x, c.y, c.px, c.py);
    const auto label = ::testing::Message() << int(c.layout) << " at " << c.px << "," << c.py;
    EXPECT_NEAR(got.hsv[0], c.hsv[0], 1e-3f) << label;
    EXPECT_NEAR(got.hsv[1], c.hsv[1], 1e-3f) << label;
    EXPECT_NEAR(got.hsv[2], c.hsv[2], 1e-3f) << label;
    EXPECT_EQ(got.rgba.a, 1.0f) << label;
  }
}

TEST(ColorChartPick, LuminanceDiscSetsHsvFromOkhsl) {
  const PickedColor start = model::picked_color_from_hsv(0.25f, 0.5f, 0.5f, 0.5f);
  const float S = 169.53125f, T = 15.234375f;
  const PickedColor disc =
      color_chart_pick(ColorChartLayout::LBarHSDisc, start, 200 * 256, 200 * 256, 50, 100, S / 2, T + 0.75f * S);
  // The pointer is straight below the centre, halfway to the rim, so saturation is 0.5. The hue
  // there is 0.25 on this disc, while the same direction on the VBarHSDisc gives 0.75.
  EXPECT_NEAR(disc.hsl[0], 0.25f, 1e-4f);
  EXPECT_NEAR(disc.hsl[1], 0.5f, 1e-4f);
  EXPECT_EQ(disc.hsl[2], start.hsl[2]);
  // The HSV hue and saturation are plain copies of the HSL ones, and only the value is computed,
  // from the largest channel divided by alpha. The triple is therefore not an exact HSV conversion
  // of the colour.
  EXPECT_EQ(disc.hsv[0], disc.hsl[0]);
  EXPECT_EQ(disc.hsv[1], disc.hsl[1]);
  EXPECT_NEAR(disc.hsv[2], std::max({disc.rgba.r, disc.rgba.g, disc.rgba.b}) / 0.5f, 1e-5f);
  EXPECT_EQ(disc.rgba.a, 0.5f);

  const PickedColor bar = color_chart_pick(ColorChartLayout::LBarHSDisc, start, 200 * 256, 200 * 256, 185, 100, 185,
                                           T + S / 4);
  // The pointer is a quarter of the way down the bar, and luminance grows upwards, so it reads
  // 0.75.
  EXPECT_NEAR(bar.hsl[2], 0.75f, 1e-4f);
  EXPECT_EQ(bar.hsl[0], start.hsl[0]);
  // Alpha at or below 1e-4 carries no value.
  const PickedColor clear = color_chart_pick(ColorChartLayout::LBarHSDisc, model::picked_color_from_hsv(0.1f, 1, 1, 0),
                                             200 * 256, 200 * 256, 185, 100, 185, T);
  EXPECT_EQ(clear.hsv[2], 0.0f);
}

TEST(ColorChartPick, PlainColoursDeriveTheirCoordinates) {
  // A grey has hue 0: dragging its value bar keeps hue and saturation 0.
  const Color grey{0.25f, 0.25f, 0.25f, 0.5f};
  // The top of the bar sets the value to 1. The colour has alpha 0.5, so the premultiplied
  // channels come out as 0.5.
  const Color got = color_chart_pick(ColorChartLayout::VBarHSSquare, grey, 200 * 256, 200 * 256, 185, 100, 185, 15.234375f);
  EXPECT_NEAR(got.r, 0.5f, kTol);
  EXPECT_NEAR(got.g, 0.5f, kTol);
  EXPECT_NEAR(got.b, 0.5f, kTol);
  EXPECT_EQ(got.a, 0.5f);
}

// Shows one 200 px chart and remembers where it landed, so that tests can add chart coordinates to
// origin. The colour is captured by value, so a rebuild starts again from the same one.
struct ChartKit : Kit {
  ChartKit(ColorChartLayout layout, PickedColor color)
      : Kit(
            [layout, color] {
              auto chart = std::make_unique<ColorChartControl<PickedColor>>();
              chart->binding = color_edit_binding<PickedColor>();
              chart->property.value = color;
              chart->layout = layout;
              return sized(std::move(chart), 200, 200, "chart");
            },
            400, 400),
        origin(testkit::rect_px(*kit->find("chart"))) {}
  // Initialised from the laid-out tree, which works because the Kit base has already done its
  // first rebuild by then.
  testkit::RectPx origin;
};

TEST(ColorChartControl, RingPressThenDragIntoTheSquareChangesOnlyHue) {
  const PickedColor start = model::picked_color_from_hsv(0.1f, 0.6f, 0.7f, 1.0f);
  ChartKit chart(ColorChartLayout::HRingSVSquare, start);
  ViewHarness& kit = *chart.kit;
  const float x = chart.origin.x, y = chart.origin.y;
  kit.press(x + 190, y + 100);
  kit.drag(x + 188, y + 100);  // within the threshold
  EXPECT_TRUE(chart.take().empty());
  kit.drag(x + 150, y + 120);
  kit.drag(x + 110, y + 130);  // inside the square now
  kit.release(x + 110, y + 130);
  const auto sent = chart.take();
  // The number of change messages in between is left open; only the first and last phase are
  // fixed.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front().tag, property_tag::kBegin);
  EXPECT_EQ(sent.back().tag, property_tag::kCommit);
  for (const Edit& m : sent) {
    const PickedColor* c = std::any_cast<PickedColor>(&m.value);
    ASSERT_NE(c, nullptr);
    // Compared exactly: a ring drag has to carry saturation and value over untouched, even while
    // the pointer is over the square that edits them.
    EXPECT_EQ(c->hsv[1], 0.6f);
    EXPECT_EQ(c->hsv[2], 0.7f);
  }
  // The ring's centre is at (100, 100), so the release lies 10 px right and 30 px down. The angle
  // atan2(30, 10) is about 1.249; adding pi and dividing by a full turn gives about 0.699.
  const float expected = (std::atan2(30.0f, 10.0f) + 3.1415927f) / 6.2831855f;
  EXPECT_NEAR(sent.back().as<PickedColor>().hsv[0], expected, 1e-4f);
}

TEST(ColorChartControl, ASmallMoveIsATapThatSetsTheColourOnce) {
  const PickedColor start = model::picked_color_from_hsv(0.1f, 0.6f, 0.7f, 1.0f);
  ChartKit chart(ColorChartLayout::HBarSVSquare, start);
  ViewHarness& kit = *chart.kit;
  const float S = 169.53125f, T = 15.234375f;
  kit.press(chart.origin.x + S / 2, chart.origin.y + T + S / 2);
  // Two pixels stay below the drag threshold, so the gesture still counts as a tap.
  kit.drag(chart.origin.x + S / 2 + 2, chart.origin.y + T + S / 2);
  kit.release(chart.origin.x + S / 2 + 2, chart.origin.y + T + S / 2);
  kit.frame();
  const auto sent = chart.take();
  ASSERT_EQ(tags(sent), (std::vector<std::uint8_t>{property_tag::kBegin, property_tag::kCommit}));
  // The colour is taken at the release point, not at the press: (84.77 + 2) / 169.53 is about
  // 0.512.
  EXPECT_NEAR(sent[1].as<PickedColor>().hsv[1], (S / 2 + 2) / S, 1e-3f);
  EXPECT_EQ(sent[1].as<PickedColor>().hsv[0], 0.1f);
}

// A click picks the colour under it however long the press was held: after a late frame a
// quick click arrives as a press held past a tap's 0.2 s. A drag still ends with one commit.
TEST(ColorChartControl, AClickPicksTheColourUnderItHoweverLongItWasHeld) {
  const PickedColor start = model::picked_color_from_hsv(0.1f, 0.6f, 0.7f, 1.0f);
  // The ring layout's inner square on a 200 px node, px.
  const float left = 11493 / 256.0f, side = 28213 / 256.0f;
  struct Case {
    const char* name;
    float x, y;  // press, relative to the node
    std::uint64_t held_ms;
    float moved;  // along x before the release
  };
  const Case cases[] = {
      {"square, held", left + side / 4, left + side / 4, 300, 0},
      {"square, held and moved 2 px", left + side / 4, left + side / 4, 1500, 2},
      {"ring, held", 195, 100, 400, 0},
      {"square, dragged", left + side / 4, left + side / 4, 300, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh kit, so no recorded edits or pointer state carry over.
    ChartKit chart(ColorChartLayout::HRingSVSquare, start);
    ViewHarness& kit = *chart.kit;
    const float x = chart.origin.x + c.x, y = chart.origin.y + c.y;
    kit.press(x, y);
    // Moves the harness's own clock on, so the test doesn't really wait.
    kit.advance_ms(c.held_ms);
    if (c.moved > 0) kit.drag(x + c.moved, y);
    kit.release(x + c.moved, y);
    kit.frame();
    const auto sent = chart.take();
    // The same two phases for a click and for a drag: a drag of one step has begin and commit but
    // no change between them.
    ASSERT_EQ(tags(sent), (std::vector<std::uint8_t>{property_tag::kBegin, property_tag::kCommit}));
    const PickedColor& picked = sent.back().as<PickedColor>();
    // Only the ring case starts this far right; the square ends at about 155 px.
    if (c.x > 190) {
      EXPECT_NEAR(picked.hsv[0], 0.5f, 1e-3f);  // the ring's right side
      EXPECT_EQ(picked.hsv[1], 0.6f);
    } else {
      // The press lies a quarter into the square, about 27.55 px, so a 40 px move gives 67.55 /
      // 110.21, about 0.613. Value is 0.75 because it falls from top to bottom.
      EXPECT_NEAR(picked.hsv[1], (side / 4 + c.moved) / side, 1e-3f);
      EXPECT_NEAR(picked.hsv[2], 0.75f, 1e-3f);
      EXPECT_EQ(picked.hsv[0], 0.1f);
    }
  }
}

// The results of one paint call, with the painter that owns the shapes. Types and pipelines are
// kept in paint order.
struct PaintedChart {
  Painter painter;
  std::vector<std::uint32_t> types;
  std::vector<ColorChartKind> pipelines;
};

// Paints without a harness, so the scope and the node frame that paint relies on are set up here
// by hand. Mode 0 draws normally, 1 draws nothing and 2 enlarges the marker. The reference cast
// throws if a draw event uses some other renderer, which fails the test.
void paint_chart(PaintedChart& out, ColorChartLayout layout, const PickedColor& color, std::uint8_t mode) {
  ColorChartControl<PickedColor> chart;
  chart.layout = layout;
  chart.property.value = color;
  out.painter.open_scope(1);
  out.painter.node_frame = {0, 0, 200 * 256, 200 * 256};
  chart.paint(out.painter, mode);
  for (const Shape& s : out.painter.frame.shapes) out.types.push_back(s.type());
  for (const DrawEvent& e : out.painter.frame.draw_events)
    out.pipelines.push_back(dynamic_cast<const ColorChartRenderer&>(*e.renderer).kind);
}

TEST(ColorChartControl, PaintsItsShapesInOrderThroughTheLayoutPipelines) {
  using K = ColorChartKind;
  // Shapes are stacked in paint order, so a marker has to come after the chart it sits on. The
  // ring layout draws both charts first and then both markers, while the bar layouts finish the
  // main element before they start the bar.
  constexpr std::uint32_t chart = shape_type::kCustom, circle = shape_type::kCircle, rect = shape_type::kRoundedRect;
  struct Case {
    ColorChartLayout layout;
    std::vector<std::uint32_t> types;
    std::vector<ColorChartKind> pipelines;
  };
  const Case cases[] = {
      {ColorChartLayout::HRingSVSquare, {chart, chart, circle, circle}, {K::SvSquare, K::HRing}},
      {ColorChartLayout::HBarSVSquare, {chart, circle, chart, rect}, {K::SvSquare, K::HVerticalBar}},
      {ColorChartLayout::VBarHSSquare, {chart, circle, chart, rect}, {K::HsvSquare, K::VVerticalBar}},
      {ColorChartLayout::VBarHSDisc, {chart, circle, chart, rect}, {K::HsvDisc, K::VVerticalBar}},
      {ColorChartLayout::LBarHSDisc, {chart, circle, chart, rect}, {K::HslDisc, K::LVerticalBar}},
  };
  const PickedColor color = model::picked_color_from_hsv(0.3f, 0.5f, 0.5f, 1.0f);
  for (const Case& c : cases) {
    PaintedChart drawn;
    paint_chart(drawn, c.layout, color, 0);
    EXPECT_EQ(drawn.types, c.types) << int(c.layout);
    EXPECT_EQ(drawn.pipelines, c.pipelines) << int(c.layout);
    PaintedChart hidden;
    paint_chart(hidden, c.layout, color, 1);
    EXPECT_TRUE(hidden.painter.frame.shapes.empty()) << int(c.layout);
    PaintedChart lifted;
    paint_chart(lifted, c.layout, color, 2);
    // The position of the first marker in the lists above: index 2 with the ring, 1 with a bar.
    const std::size_t marker = c.layout == ColorChartLayout::HRingSVSquare ? 2 : 1;
    // A lifted marker is three times as wide as a resting one.
    EXPECT_EQ(lifted.painter.frame.shapes[marker].width(), 60);
    EXPECT_EQ(drawn.painter.frame.shapes[marker].width(), 20);
  }
}

TEST(ColorChartControl, RingMarkerIdentityFollowsSixteenthsOfANormalisedHue) {
  // Overwrites the hue after the colour is built, so the paint code meets the raw number. The ring
  // marker is the last thing painted, so its identity is at the back.
  const auto ordinal = [](float hue) {
    PickedColor color = model::picked_color_from_hsv(0.5f, 1, 1, 1);
    color.hsv[0] = hue;
    PaintedChart drawn;
    paint_chart(drawn, ColorChartLayout::HRingSVSquare, color, 0);
    return drawn.painter.frame.identities.back().ordinal;
  };
  // The counter is the whole part of hue * 16: 0.30 gives 4.8 and 0.31 gives 4.96, both 4, while
  // 0.33 gives 5.28 and so 5.
  EXPECT_EQ(ordinal(0.30f), ordinal(0.31f));
  EXPECT_NE(ordinal(0.30f), ordinal(0.33f));
  // A hue stored outside [0, 1) is read wrapped, never as a negative counter.
  EXPECT_EQ(ordinal(-0.1f), ordinal(0.9f));
  EXPECT_EQ(ordinal(1.25f), ordinal(0.25f));
}

// ---- channel slider ----

TEST(ColorChannelSlider, RedOfAHalfTransparentColourIsStraightAndWrittenPremultiplied) {
  const PickedColor color = model::build_picked_color_from_rgba({0.2f, 0.1f, 0.05f, 0.5f});
  // The stored red is 0.2 at alpha 0.5, so the slider shows 0.2 / 0.5 = 0.4. Writing 0.8 stores
  // 0.8 * 0.5 = 0.4 and leaves the other channels as they were.
  EXPECT_NEAR(color_channel_value(color, ColorChannel::Red), 0.4f, kTol);
  const auto red = color_with_channel(color, ColorChannel::Red, 0.8f);
  ASSERT_TRUE(red);
  EXPECT_NEAR(red->rgba.r, 0.4f, kTol);
  EXPECT_NEAR(red->rgba.g, 0.1f, kTol);
  EXPECT_NEAR(red->rgba.b, 0.05f, kTol);
  EXPECT_EQ(red->rgba.a, 0.5f);
  // A value already held changes nothing.
  EXPECT_FALSE(color_with_channel(color, ColorChannel::Alpha, 0.5f));
}

TEST(ColorChannelSlider, AlphaAndSaturationRoundTripsKeepTheStoredHsv) {
  const PickedColor color = model::picked_color_from_hsv(0.6f, 0.8f, 0.9f, 1.0f);
  const auto clear = color_with_channel(color, ColorChannel::Alpha, 0.0f);
  ASSERT_TRUE(clear);
  // At alpha 0 the premultiplied channels are all 0 and the colour can't be recovered from them.
  // The HSV triple kept beside them is what makes the way back possible.
  EXPECT_EQ(clear->rgba, (Color{0, 0, 0, 0}));
  EXPECT_EQ(clear->hsv, color.hsv);
  // With nothing left to divide, the red shown comes from the stored HSV.
  EXPECT_NEAR(color_channel_value(*clear, ColorChannel::Red), hsv_to_rgb(0.6f, 0.8f, 0.9f)[0], kTol);
  const auto back = color_with_channel(*clear, ColorChannel::Alpha, 1.0f);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->rgba.r, color.rgba.r, kTol);
  EXPECT_NEAR(back->rgba.b, color.rgba.b, kTol);

  const auto grey = color_with_channel(color, ColorChannel::Saturation, 0.0f);
  ASSERT_TRUE(grey);
  const auto again = color_with_channel(*grey, ColorChannel::Saturation, 0.8f);
  ASSERT_TRUE(again);
  // Saturation 0 makes the colour grey, yet the hue survives in the stored triple, so raising
  // saturation brings back the same hue.
  EXPECT_EQ(again->hsv[0], 0.6f);
  // An RGB edit recomputes the hue from the colour: a grey gets hue 0.
  const auto red_edit = color_with_channel(*grey, ColorChannel::Red, 0.5f);
  ASSERT_TRUE(red_edit);
  // Sets red back to the grey's own green, so the colour is grey again, but the hue 0.6 has been
  // lost on the way through RGB.
  const auto grey_again = color_with_channel(*red_edit, ColorChannel::Red, color_channel_value(*grey, ColorChannel::Green));
  ASSERT_TRUE(grey_again);
  EXPECT_EQ(grey_again->hsv[0], 0.0f);
}

// A plain Color has no stored HSV, so hue and saturation come from the channels each time. A grey
// therefore turns red when it is saturated, and alpha 0 leaves nothing to restore.
TEST(ColorChannelSlider, PlainColoursDeriveHueFromTheColour) {
  const Color grey{0.25f, 0.25f, 0.25f, 0.5f};
  const auto red = color_with_channel(grey, ColorChannel::Saturation, 1.0f);
  ASSERT_TRUE(red);
  EXPECT_NEAR(red->r, 0.25f, kTol);  // hue 0, value 0.5, premultiplied by 0.5
  EXPECT_EQ(red->g, 0.0f);
  EXPECT_EQ(red->b, 0.0f);
  EXPECT_EQ(red->a, 0.5f);
  EXPECT_EQ(*color_with_channel(grey, ColorChannel::Alpha, 0.0f), (Color{0, 0, 0, 0}));
  // The result is the first argument unchanged; nothing of the grey passed beside it is mixed in.
  EXPECT_EQ(hex_candidate(Color{0, 0.5f, 0, 0.5f}, grey), (Color{0, 0.5f, 0, 0.5f}));
}

TEST(ColorChannelSlider, DragsFromTheThresholdAndATapAtTheValueEmitsNothing) {
  const PickedColor color = model::picked_color_from_hsv(0.0f, 1.0f, 1.0f, 0.5f);
  Kit slider_kit(
      [color] {
        auto slider = std::make_unique<ColorChannelSlider<PickedColor>>();
        slider->binding = color_edit_binding<PickedColor>();
        slider->property.value = color;
        slider->channel = ColorChannel::Alpha;
        return sized(std::move(slider), 200, 20, "slider");
      },
      400, 200);
  ViewHarness& kit = *slider_kit.kit;
  const testkit::RectPx r = testkit::rect_px(*kit.find("slider"));
  // The middle of a 200 px track is alpha 0.5, which the colour already has, so the click counts
  // as no change and not even a begin is sent.
  kit.press(r.x + 100, r.y + 10);
  kit.release(r.x + 100, r.y + 10);
  kit.frame();
  EXPECT_TRUE(slider_kit.take().empty());

  kit.press(r.x + 100, r.y + 10);
  kit.drag(r.x + 150, r.y + 10);
  kit.drag(r.x + 500, r.y + 10);  // off the track: alpha stops at 1
  kit.release(r.x + 500, r.y + 10);
  const auto sent = slider_kit.take();
  ASSERT_EQ(tags(sent), (std::vector<std::uint8_t>{property_tag::kBegin, property_tag::kChange, property_tag::kCommit}));
  // The begin message already carries the new value, 150 / 200 = 0.75, not the colour from before
  // the drag.
  EXPECT_NEAR(sent[0].as<PickedColor>().rgba.a, 0.75f, 1e-3f);
  EXPECT_EQ(sent[2].as<PickedColor>().rgba.a, 1.0f);
}

// A click sets the channel under it however long the press was held (a late frame).
TEST(ColorChannelSlider, AClickHeldPastATapSetsTheChannel) {
  const PickedColor color = model::picked_color_from_hsv(0.0f, 1.0f, 1.0f, 0.5f);
  Kit slider_kit(
      [color] {
        auto slider = std::make_unique<ColorChannelSlider<PickedColor>>();
        slider->binding = color_edit_binding<PickedColor>();
        slider->property.value = color;
        slider->channel = ColorChannel::Alpha;
        return sized(std::move(slider), 200, 20, "slider");
      },
      400, 200);
  ViewHarness& kit = *slider_kit.kit;
  const testkit::RectPx r = testkit::rect_px(*kit.find("slider"));
  // 150 of 200 px asks for alpha 0.75, which differs from the 0.5 held, so the click has something
  // to send.
  kit.press(r.x + 150, r.y + 10);
  kit.advance_ms(400);
  kit.release(r.x + 150, r.y + 10);
  kit.frame();
  const auto sent = slider_kit.take();
  ASSERT_EQ(tags(sent), (std::vector<std::uint8_t>{property_tag::kBegin, property_tag::kCommit}));
  EXPECT_NEAR(sent[1].as<PickedColor>().rgba.a, 0.75f, 1e-3f);
}

// The slider's renderer kinds start at 8 and go up in steps of 2 in channel order, so channel 3
// uses kind 14. Reordering either enum breaks this mapping.
TEST(ColorChannelSlider, TrackUsesTheChannelPipeline) {
  for (std::uint8_t c = 0; c < kColorChannelCount; ++c) {
    ColorChannelSlider<Color> slider;
    slider.channel = *color_channel_from_byte(c);
    slider.property.value = {0.5f, 0.25f, 0, 1};
    Painter painter;
    painter.open_scope(1);
    painter.node_frame = {0, 0, 200 * 256, 20 * 256};
    slider.paint(painter, 0);
    ASSERT_EQ(painter.frame.draw_events.size(), 1u);
    EXPECT_EQ(static_cast<int>(dynamic_cast<const ColorChartRenderer&>(*painter.frame.draw_events[0].renderer).kind),
              8 + 2 * c);
  }
}

// ---- hexadecimal field ----

struct HexData {
  // Held in a base of its own because the widget builder reads it through the kit's this pointer
  // while the Kit base is still being constructed. Bases are constructed in the order listed, so
  // it has to come before Kit.
  std::shared_ptr<PickedColor> value = std::make_shared<PickedColor>();
  // The same id is used on each rebuild, so the rebuilt field still stands for the same property.
  UniqueId id = UniqueId::next();
};

// Puts a hex field beside a slider that serves only as a place to tap. The first build inside Kit
// still sees a default colour, so the constructor stores the real one and builds again.
struct HexKit : HexData, Kit {
  HexKit(PickedColor color, bool all_phases)
      : Kit([this, all_phases] { return make(all_phases); }, 400, 300) {
    *value = color;
    kit->rebuild();
  }
  Node make(bool all_phases) {
      Node column = Node::container(1);
      auto hex = std::make_unique<HexColorInput<PickedColor>>();
      hex->binding = color_edit_binding<PickedColor>();
      // Leaves only the commit handler, which is the form the colour section uses; with all phases
      // the field behaves as in the modal.
      if (!all_phases) hex->binding.on_begin = hex->binding.on_change = std::nullopt;
      hex->property.value = *value;
      hex->property.id = id;
      hex->state.edit.set_text(format_hex_color(value->rgba));
      column.push_child(sized(std::move(hex), 200, 30, "hex"));
      column.push_child(sized(std::make_unique<ColorChannelSlider<PickedColor>>(), 200, 30, "elsewhere"));
      return column;
  }
  // Selects the whole text, as a focus gained without a caret-placing tap does.
  void focus() {
    kit->tap("hex");
    field().state.edit.select_all();
  }
  // Looks the field up anew on each call, since a rebuild makes new widgets and a kept reference
  // could go stale.
  HexColorInput<PickedColor>& field() { return ViewHarness::widget_of<HexColorInput<PickedColor>>(*kit->find("hex")); }
};

TEST(HexColorInput, TypedColourReportsPhasesUntilFocusIsLost) {
  HexKit hex(model::picked_color_from_hsv(0.5f, 0.5f, 0.5f, 1.0f), true);
  ViewHarness& kit = *hex.kit;
  hex.focus();
  kit.text("ff8000");
  // The text is now ff8000zz, which doesn't parse. The last good colour stays pending and is the
  // one committed when focus goes.
  kit.text("zz");  // no longer a colour: nothing
  kit.tap("elsewhere");
  const auto sent = hex.take();
  ASSERT_EQ(tags(sent), (std::vector<std::uint8_t>{property_tag::kBegin, property_tag::kChange, property_tag::kCommit}));
  // Unlike a slider, the field sends a begin message with the old colour, so the typed one first
  // appears in the change message.
  EXPECT_EQ(sent[0].as<PickedColor>().hsv[0], 0.5f);  // the colour before the edit
  const PickedColor& typed = sent[2].as<PickedColor>();
  EXPECT_NEAR(typed.rgba.g, 128 / 255.0f, kTol);
  // Red is 1, green 128 / 255 and blue 0, so the hue is a sixth of the green channel, about 0.084.
  EXPECT_NEAR(typed.hsv[0], (128 / 255.0f) / 6.0f, kTol);
  EXPECT_EQ(sent[2].id, hex.id);
  // On leaving, the text is rewritten in the full form: upper case, with the # and the alpha pair.
  EXPECT_EQ(hex.field().state.edit.text, "#FF8000FF");
}

TEST(HexColorInput, SectionFormSendsOnceAndAnInvalidTextIsRestored) {
  HexKit hex(model::picked_color_from_hsv(0.0f, 1.0f, 1.0f, 1.0f), false);
  ViewHarness& kit = *hex.kit;
  hex.focus();
  kit.text("#12");
  // A colour change from elsewhere does not overwrite the text being typed.
  *hex.value = model::picked_color_from_hsv(0.5f, 1.0f, 1.0f, 1.0f);
  kit.rebuild();
  EXPECT_EQ(hex.field().state.edit.text, "#12");
  kit.tap("elsewhere");
  // Losing focus with a text that isn't a colour sends nothing, and the field then shows the
  // current colour, including the change made meanwhile.
  EXPECT_TRUE(hex.take().empty());
  EXPECT_EQ(hex.field().state.edit.text, format_hex_color(hex.value->rgba));

  hex.focus();
  kit.text("#0000FF");
  // The text is already a full colour, but with only a commit handler nothing leaves before the
  // focus does.
  EXPECT_TRUE(hex.take().empty());
  kit.tap("elsewhere");
  const auto sent = hex.take();
  ASSERT_EQ(tags(sent), (std::vector<std::uint8_t>{property_tag::kCommit}));
  EXPECT_EQ(sent[0].as<PickedColor>().rgba, (Color{0, 0, 1, 1}));
}

// Return applies the typed colour; Escape puts back the colour from before the edit. Either
// way the field lets go of the keyboard, so the next keys are no longer typed into it.
TEST(HexColorInput, ReturnAppliesAndEscapeRestoresTheColour) {
  const PickedColor before = model::picked_color_from_hsv(0.0f, 1.0f, 1.0f, 1.0f);
  struct Case {
    Key key;
    bool all_phases;  // the colour modal's form; else the colour section's
    std::vector<std::uint8_t> tags;
  };
  // Escape in the live form still needs a commit: the typed colour has already gone out as a
  // change, so a final message has to put the old one back. In the other form nothing was sent, so
  // there is nothing to take back.
  const std::vector<Case> cases = {
      {Key::Enter, false, {property_tag::kCommit}},
      {Key::Escape, false, {}},
      {Key::Enter, true, {property_tag::kBegin, property_tag::kChange, property_tag::kCommit}},
      {Key::Escape, true, {property_tag::kBegin, property_tag::kChange, property_tag::kCommit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(keycode_name(c.key)) + (c.all_phases ? ", live" : ", at the end"));
    HexKit hex(before, c.all_phases);
    ViewHarness& kit = *hex.kit;
    hex.focus();
    kit.text("#0000FF");
    kit.shortcut(static_cast<std::uint32_t>(c.key));
    kit.shortcut(static_cast<std::uint32_t>(c.key), true);
    kit.frame();  // the focus moves at the frame's end
    const auto sent = hex.take();
    ASSERT_EQ(tags(sent), c.tags);
    const Color kept = c.key == Key::Enter ? Color{0, 0, 1, 1} : before.rgba;
    if (!sent.empty()) {
      EXPECT_EQ(sent.back().as<PickedColor>().rgba, kept);
    }
    if (c.key == Key::Escape) {  // (the owner here never feeds a sent colour back)
      EXPECT_EQ(hex.field().property.value.rgba, kept);
      EXPECT_EQ(hex.field().state.edit.text, format_hex_color(kept));
    }
    // Another valid colour: if the field still had the keyboard, this would start a new edit and
    // the tap would commit it.
    kit.text("#00FF00");
    kit.tap("elsewhere");
    EXPECT_TRUE(hex.take().empty()) << "the field still takes the keys";
  }
}

// ---- swatch ----

struct SwatchKit : Kit {
  // Shows a single swatch and keeps its laid-out rectangle. The size is a parameter because a
  // drag's start point is judged against the swatch's width.
  SwatchKit(PickedColor shown, std::int32_t w, std::int32_t h)
      : Kit(
            [shown, w, h] {
              auto swatch = std::make_unique<ColorSwatch<PickedColor>>();
              swatch->binding = color_edit_binding<PickedColor>();
              swatch->property.value = shown;
              return sized(std::move(swatch), w, h, "swatch");
            },
            600, 400),
        rect(testkit::rect_px(*kit->find("swatch"))) {}
  testkit::RectPx rect;
};

TEST(ColorSwatch, DragThresholdDependsOnThePointerKind) {
  struct Case {
    PointerKind kind;
    float threshold;
  };
  for (const Case c : {Case{PointerKind::Mouse, 3}, Case{PointerKind::Pen, 6}, Case{PointerKind::Touch, 10}}) {
    SwatchKit swatch(model::picked_color_from_hsv(0.2f, 0.5f, 0.5f, 1), 300, 30);
    ViewHarness& kit = *swatch.kit;
    const float x = swatch.rect.x + 250, y = swatch.rect.y + 15;
    kit.press(x, y, 0, c.kind);
    // Travel equal to the threshold isn't enough; one more pixel starts the drag. The 8 px of
    // vertical movement is more than the mouse and pen thresholds, so it would start a drag if it
    // counted.
    kit.drag(x - c.threshold, y + 8, 0, c.kind);  // only the horizontal travel counts
    EXPECT_TRUE(swatch.take().empty()) << int(c.kind);
    kit.drag(x - c.threshold - 1, y, 0, c.kind);
    EXPECT_EQ(tags(swatch.take()), (std::vector<std::uint8_t>{property_tag::kBegin})) << int(c.kind);
    kit.release(x - c.threshold - 1, y, 0, c.kind);
  }
}

// The 300 px swatch has three zones of 100 px: hue, saturation and value. A full range takes 200
// px of travel. Hue goes round, so 0.95 + 0.1 ends at 0.05, while value goes straight from 0.9 to
// 0.3 over 120 px.
TEST(ColorSwatch, HueDragWrapsAndTheZoneIsChosenAtTheStart) {
  SwatchKit swatch(model::picked_color_from_hsv(0.95f, 1.0f, 1.0f, 1), 300, 30);
  ViewHarness& kit = *swatch.kit;
  const float x = swatch.rect.x + 50, y = swatch.rect.y + 15;
  kit.press(x, y);
  kit.drag(x + 5, y);
  kit.drag(x + 20, y);  // 20 px: +0.1
  kit.release(x + 20, y);
  auto sent = swatch.take();
  ASSERT_EQ(tags(sent), (std::vector<std::uint8_t>{property_tag::kBegin, property_tag::kChange, property_tag::kCommit}));
  const PickedColor& wrapped = sent.back().as<PickedColor>();
  EXPECT_NEAR(wrapped.hsv[0], 0.05f, 1e-3f);
  EXPECT_EQ(wrapped.rgba.a, 1.0f);

  // Started in the value third: moving into the hue third still changes only the value.
  SwatchKit right(model::picked_color_from_hsv(0.3f, 0.5f, 0.9f, 1), 300, 30);
  // Reuses y from the first swatch, which works because both kits have the same size and layout.
  right.kit->press(right.rect.x + 210, y);
  right.kit->drag(right.rect.x + 205, y);
  right.kit->drag(right.rect.x + 90, y);  // 120 px left: -0.6
  right.kit->release(right.rect.x + 90, y);
  sent = right.take();
  ASSERT_FALSE(sent.empty());
  const PickedColor& darker = sent.back().as<PickedColor>();
  EXPECT_NEAR(darker.hsv[0], 0.3f, 1e-3f);
  EXPECT_NEAR(darker.hsv[1], 0.5f, 1e-3f);
  EXPECT_NEAR(darker.hsv[2], 0.3f, 1e-3f);
}

// A click opens the colour modal however long the press was held (a late frame makes a quick
// click look held); a release far from the press opens nothing.
TEST(ColorSwatch, AClickOpensTheModalHoweverLongItWasHeld) {
  struct Case {
    std::uint64_t held_ms;
    float moved_down;
    bool opens;
  };
  // Moving 2 px still counts as a click. Moving 40 px down is no click, but it isn't a drag
  // either, as only horizontal travel starts one, so that case sends no edits and opens nothing.
  for (const Case c : {Case{50, 0, true}, Case{400, 0, true}, Case{1500, 2, true}, Case{400, 40, false}}) {
    SCOPED_TRACE(::testing::Message() << c.held_ms << " ms, " << c.moved_down << " px down");
    SwatchKit swatch(model::picked_color_from_hsv(0.2f, 0.5f, 0.5f, 1), 300, 30);
    ViewHarness& kit = *swatch.kit;
    const float x = swatch.rect.x + 150, y = swatch.rect.y + 15;
    kit.press(x, y);
    kit.advance_ms(c.held_ms);
    if (c.moved_down > 0) kit.drag(x, y + c.moved_down);
    kit.release(x, y + c.moved_down);
    kit.frame();
    EXPECT_TRUE(swatch.take().empty());
    EXPECT_EQ(kit.find("color_modal_chart") != nullptr, c.opens);
  }
}

TEST(ColorSwatch, DividersFollowTheLongerSide) {
  for (const bool tall : {false, true}) {
    ColorSwatch<Color> swatch;
    swatch.property.value = {0.2f, 0.4f, 0.6f, 1};
    Painter painter;
    painter.open_scope(1);
    // The frames are 30 x 90 and 90 x 30 px, so the same widget is painted once upright and once
    // lying down.
    painter.node_frame = tall ? LayoutRecord{0, 0, 30 * 256, 90 * 256} : LayoutRecord{0, 0, 90 * 256, 30 * 256};
    swatch.paint(painter, 0);
    std::vector<const Shape*> lines;
    for (const Shape& s : painter.frame.shapes)
      if (s.type() == shape_type::kLine) lines.push_back(&s);
    ASSERT_EQ(lines.size(), 2u);
    for (const Shape* line : lines) {
      // The upper 16 bits of each packed end point are compared; when they match, the line runs
      // across. A tall swatch stacks its zones, so its dividers must be horizontal.
      const bool horizontal = (line->geom[0] >> 16) == (line->geom[1] >> 16);
      EXPECT_EQ(horizontal, tall);
    }
  }
}

// ---- modal ----

struct ModalData {
  // In a base ahead of Kit, so the id exists when Kit's first build reads it through this.
  UniqueId id = UniqueId::next();
};

// Opens the modal by tapping a swatch, as a row in the section would. The swatch shows an opaque
// version of the colour and carries the exact one in stored, so the two differ as soon as alpha is
// below 1. The extra frame comes before any test looks for the modal.
struct ModalKit : ModalData, Kit {
  explicit ModalKit(PickedColor stored)
      : Kit([stored, this] {
      const ColorTriple rgb = shown_rgb(stored.rgba);
      auto swatch = std::make_unique<ColorSwatch<PickedColor>>();
      swatch->binding = color_edit_binding<PickedColor>();
      swatch->property.id = id;
      swatch->property.value = picked_from_opaque_rgb(rgb[0], rgb[1], rgb[2]);
      swatch->stored = stored;
      return sized(std::move(swatch), 200, 30, "swatch");
    }, 800, 800) {
    kit->tap("swatch");
    kit->frame();
  }
};

// A whole drag on the chart, release included, so the edit it starts is also committed before the
// function returns.
void drag_on_modal_chart(ViewHarness& kit) {
  const testkit::RectPx r = testkit::rect_px(*kit.find("color_modal_chart"));
  kit.press(r.x + 100, r.y + 100);
  kit.drag(r.x + 110, r.y + 90);
  kit.drag(r.x + 120, r.y + 80);
  kit.release(r.x + 120, r.y + 80);
}

TEST(ColorModal, OpensWithTheRingChartAndRgbaSliders) {
  ModalKit modal(model::picked_color_from_hsv(0.4f, 0.5f, 0.5f, 1));
  ViewHarness& kit = *modal.kit;
  ASSERT_NE(kit.find("color_modal_chart"), nullptr);
  EXPECT_EQ(ViewHarness::widget_of<ColorChartControl<PickedColor>>(*kit.find("color_modal_chart")).layout,
            ColorChartLayout::HRingSVSquare);
  std::vector<ColorChannel> channels;
  // Searches the whole tree. The page itself holds only the swatch, so any slider found belongs to
  // the modal.
  for (Node* n : kit.all_nodes())
    if (auto* s = dynamic_cast<ColorChannelSlider<PickedColor>*>(n->widget.get())) channels.push_back(s->channel);
  EXPECT_EQ(channels, (std::vector<ColorChannel>{ColorChannel::Red, ColorChannel::Green, ColorChannel::Blue,
                                                 ColorChannel::Alpha}));
  EXPECT_NE(kit.find("color_modal_hex_input"), nullptr);
}

TEST(ColorModal, ConfirmAfterADragSendsNothingMore) {
  ModalKit modal(model::picked_color_from_hsv(0.4f, 0.5f, 0.5f, 1));
  ViewHarness& kit = *modal.kit;
  drag_on_modal_chart(kit);
  // Empties the record, so that the check after Confirm sees only what the button itself sent.
  auto sent = modal.take();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front().tag, property_tag::kBegin);
  EXPECT_EQ(sent.back().tag, property_tag::kCommit);
  EXPECT_EQ(sent.back().id, modal.id);
  kit.tap("color_modal_confirm");
  kit.frame();
  EXPECT_TRUE(modal.take().empty());
  EXPECT_EQ(kit.find("color_modal_chart"), nullptr);
}

TEST(ColorModal, CancelRestoresTheExactStoredColour) {
  // At alpha 0.5 the swatch's opaque colour is no longer the stored one, so this case fails if
  // Cancel restores what was shown.
  for (const float alpha : {1.0f, 0.5f}) {
    PickedColor stored = model::picked_color_from_hsv(0.4f, 0.5f, 0.5f, alpha);
    ModalKit modal(stored);
    ViewHarness& kit = *modal.kit;
    drag_on_modal_chart(kit);
    EXPECT_FALSE(modal.take().empty());
    kit.tap("color_modal_cancel");
    kit.frame();
    const auto sent = modal.take();
    // One commit is enough: the drag has already closed its own edit, and this is a new one that
    // puts the old colour back.
    ASSERT_EQ(tags(sent), (std::vector<std::uint8_t>{property_tag::kCommit})) << alpha;
    EXPECT_EQ(sent[0].as<PickedColor>(), stored) << alpha;
    EXPECT_EQ(kit.find("color_modal_chart"), nullptr);
  }
}

// One finger still drags on the chart when another taps Confirm: nothing else ends the
// edit, so the modal itself commits the working colour before it closes.
TEST(ColorModal, ConfirmDuringAChartDragCommitsTheDraggedColour) {
  ModalKit modal(model::picked_color_from_hsv(0.4f, 0.5f, 0.5f, 1));
  ViewHarness& kit = *modal.kit;
  const testkit::RectPx chart = testkit::rect_px(*kit.find("color_modal_chart"));
  // The fourth argument tells the fingers apart: 0 stays down on the chart to the end, while 1
  // taps the button.
  kit.press(chart.x + 100, chart.y + 100, 0, PointerKind::Touch);
  kit.drag(chart.x + 120, chart.y + 80, 0, PointerKind::Touch);
  kit.frame();
  const auto dragged = modal.take();
  ASSERT_FALSE(dragged.empty());
  EXPECT_EQ(dragged.front().tag, property_tag::kBegin);
  // The last colour reported by the drag, which the commit from Confirm must match exactly.
  const PickedColor shown = dragged.back().as<PickedColor>();
  const testkit::RectPx confirm = testkit::rect_px(*kit.find("color_modal_confirm"));
  kit.press(confirm.x + confirm.width / 2, confirm.y + confirm.height / 2, 1, PointerKind::Touch);
  kit.advance_ms(50);
  kit.release(confirm.x + confirm.width / 2, confirm.y + confirm.height / 2, 1, PointerKind::Touch);
  kit.frame();
  const auto sent = modal.take();
  ASSERT_EQ(tags(sent), (std::vector<std::uint8_t>{property_tag::kCommit}));
  EXPECT_EQ(sent[0].as<PickedColor>(), shown);
  EXPECT_EQ(kit.find("color_modal_chart"), nullptr);
}

TEST(ColorModal, ConfirmFinishesAPendingHexEdit) {
  ModalKit modal(model::picked_color_from_hsv(0.4f, 0.5f, 0.5f, 1));
  ViewHarness& kit = *modal.kit;
  kit.tap("color_modal_hex_input");
  ViewHarness::widget_of<HexColorInput<PickedColor>>(*kit.find("color_modal_hex_input")).state.edit.select_all();
  kit.text("#00FF00");
  // Taken before Confirm, to show that the hex edit is still open and has no commit yet.
  EXPECT_EQ(tags(modal.take()), (std::vector<std::uint8_t>{property_tag::kBegin, property_tag::kChange}));
  kit.tap("color_modal_confirm");
  kit.frame();
  const auto sent = modal.take();
  // Two things could end the edit here, the field losing focus and the modal confirming, yet only
  // one commit may go out.
  ASSERT_EQ(tags(sent), (std::vector<std::uint8_t>{property_tag::kCommit}));
  EXPECT_EQ(sent[0].as<PickedColor>().rgba, (Color{0, 1, 0, 1}));
}

}  // namespace
}  // namespace orvel
