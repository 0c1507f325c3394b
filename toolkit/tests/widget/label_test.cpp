/*
 * Checks the two text widgets, a one-line label and a text element that can wrap, through their
 * sizes, the shapes they paint and the layouts they cache. A fixture supplies fonts, theme and
 * node, and paints a widget into a fresh painter whose shapes are then counted or compared.
 * Lengths passed to widgets are integers in 1/256 px, while shaped text and painted shapes are
 * measured in px. Caching is checked by reading a running count of layouts before and after a
 * paint, so the reading must come after whatever first fills the cache.
 */
#include "toolkit/label.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../text_fixtures.h"
#include "base/rounding.h"
#include "toolkit/painter.h"

namespace orvel {
namespace {

using testing::ui_font;

// The scale goes both to the display and to the font list, so the two agree. A font's place in the
// list is the index that Theme::text_font returns.
struct Db : ResourceDatabase {
  explicit Db(float scale = 1.0f, std::array<std::uint8_t, 4> sizes = {12, 14, 16, 24}) {
    display_scale = scale;
    font_set = ui_font();
    font_scales = make_font_list(ui_font(), sizes, scale);
  }
};

struct Fixture {
  Db db;
  Theme theme{dark_theme_record()};
  Node node;

  // The context points at this fixture's node, theme and database, so it must not outlive the
  // fixture. What a measure writes is read back from node.
  LayoutContext layout() { return LayoutContext{node, 0, nullptr, &theme, &db}; }
  // Paints the widget in a node of w × h px and returns the painter's shapes.
  std::vector<Shape> paint(Widget& w, std::int32_t width, std::int32_t height = 20 * 256) {
    // A new painter for each call keeps the shapes of one paint out of the next, so a count needs
    // no subtraction.
    Painter p(&db);
    p.theme = &theme;
    p.open_scope(7);
    p.node_frame = {0, 0, width, height};
    w.paint(p, 0);
    return p.frame.shapes;
  }
  std::int32_t line_width(std::string_view text, std::uint8_t style = 2) {
    // Shaped widths are fractional px and are rounded to 1/256 px, as the widgets' sizes are: 10.5
    // px gives 2688.
    return round_to<std::int32_t>(shape_text_line(db.font_scales[Theme::text_font(style)], text).width * 256.0);
  }
};

TEST(Label, KeepsTheTextUpToItsFirstLineBreak) {
  EXPECT_EQ(*Label("first\nsecond").text, "first");
  EXPECT_EQ(*Label("\r\nx").text, "");
  EXPECT_EQ(*Label("a\rb").text, "a");
  EXPECT_EQ(*Label("plain").text, "plain");
}

TEST(Label, AlignmentRoundsTheHalfDifferenceDown) {
  const struct {
    std::uint8_t align;
    // Alignment 1 takes half the difference, rounded toward minus infinity: (99 - 100) / 2 is -0.5
    // and gives -1, where plain integer division would give 0. Alignment 2 takes the whole
    // difference, 30 - 20 = 10, and 0 stays at the start. Text wider than its box gets a negative
    // offset.
    std::int32_t outer, inner, expected;
  } cases[] = {{1, 99, 100, -1}, {1, 100, 99, 0}, {1, 10, 20, -5}, {2, 10, 20, -10}, {0, 10, 20, 0}, {2, 30, 20, 10}};
  for (const auto& c : cases)
    EXPECT_EQ(align_offset(c.align, c.outer, c.inner), c.expected) << int{c.align} << " " << c.outer;
}

TEST(Label, NaturalSizeAndCutToFit) {
  Fixture f;
  Label label("Brush radius");
  const std::int32_t width = f.line_width("Brush radius");
  EXPECT_EQ(label.min_size(f.layout(), 0), width);
  EXPECT_EQ(label.preferred_size(f.layout(), 0), width);
  const std::int32_t height = label.min_size(f.layout(), 1);
  EXPECT_GT(height, 0);

  label.flags = Label::kCutToFit;
  // A label that may be cut can shrink to no width at all, but its height stays that of a full
  // line.
  EXPECT_EQ(label.min_size(f.layout(), 0), 0);
  EXPECT_EQ(label.min_size(f.layout(), 1), height);
  LayoutContext context = f.layout();
  label.measure(context, 0, false);
  EXPECT_EQ(f.node.size[0], 0);

  const std::size_t all = f.paint(label, width).size();
  EXPECT_EQ(all, std::string("Brushradius").size());  // the space draws nothing
  EXPECT_TRUE(f.paint(label, 256).empty());            // narrower than the first glyph
  // Half the width must drop some glyphs and keep others, which tells cutting apart from hiding
  // the whole text.
  const std::size_t cut = f.paint(label, width / 2).size();
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, all);
}

// A cut name ends in "…" inside its width, after the most of the name that leaves room for
// it; a name that fits has none.
TEST(Label, ACutWithEllipsisEndsInTheMarkWithinItsWidth) {
  Fixture f;
  const std::int32_t mark = f.line_width("\u2026");
  Label label("node_damagedHelmet_mat0");
  label.flags = Label::kCutWithEllipsis;
  const std::int32_t width = f.line_width(*label.text);
  EXPECT_EQ(f.paint(label, width).size(), label.text->size());
  // Half the width, one px too little, and the mark plus 3 px: a middling cut, the smallest one,
  // and one with hardly any room for the name.
  for (const std::int32_t cut : {width / 2, width - 256, mark + 3 * 256}) {
    Label plain_cut(*label.text);
    plain_cut.flags = Label::kCutToFit;
    // The name may fill what the mark leaves, so a plain cut at that smaller width gives the
    // expected glyphs. The marked label must paint these same shapes and one more.
    const std::vector<Shape> prefix = f.paint(plain_cut, cut - mark);
    const std::vector<Shape> shapes = f.paint(label, cut);
    ASSERT_EQ(shapes.size(), prefix.size() + 1) << cut;
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), shapes.begin())) << cut;
    EXPECT_LE((shapes.back().x() + shapes.back().width()) * 256, cut) << cut;
  }
}

TEST(Label, CutLineIsRelaidPerWidthWhileTheFullLineStaysCached) {
  Fixture f;
  Label label("Alternating widths");
  label.flags = Label::kCutToFit;
  f.paint(label, 40 * 256);
  const std::uint64_t before = TextLayoutCache::layouts_made();
  f.paint(label, 50 * 256);
  f.paint(label, 40 * 256);
  f.paint(label, 40 * 256);
  // The paint at 50 px and the return to 40 px make one layout each, because a new width replaces
  // the cut line held before. The repeat at 40 px makes none. Laying out the full line again would
  // raise the count above 2.
  EXPECT_EQ(TextLayoutCache::layouts_made() - before, 2u);
}

TEST(Label, TakesOverThePreviousLayoutsOfTheSameText) {
  Fixture f;
  Label old("Layers");
  f.paint(old, 100 * 256);

  Label same("Layers");  // another string with the same bytes
  same.color = ColorRef::accent();
  // The state is taken before the first paint, so that paint finds the old label's layouts and
  // makes none. The new colour still shows, since it is applied while painting and is no part of
  // the layout.
  same.take_state(*old.as_any());
  const std::uint64_t before = TextLayoutCache::layouts_made();
  const auto shapes = f.paint(same, 100 * 256);
  EXPECT_EQ(TextLayoutCache::layouts_made(), before);
  ASSERT_FALSE(shapes.empty());
  EXPECT_EQ(shapes[0].color_primary, f.theme.color(ColorRef::accent(), 0));

  Label other("Layer");
  other.take_state(*old.as_any());
  // Mode -1 marks an empty slot: "Layer" differs from "Layers", so nothing is taken over.
  EXPECT_EQ(other.layouts.borrow()->a.mode, -1);

  // A copy shares the text and the layouts.
  Label copy(same);
  // This compares the pointers, not the characters.
  EXPECT_EQ(copy.text, same.text);
  EXPECT_EQ(copy.layouts.borrow()->a.layout, same.layouts.borrow()->a.layout);
}

TEST(Label, AnotherFontEmptiesBothSlots) {
  Fixture f;
  TextLayoutCache cache;
  cache.get(f.db.font_scales[0], "abc", TextLayoutMode::Line, 0);
  cache.get(f.db.font_scales[0], "abc", TextLayoutMode::LineCut, 1000);
  cache.get(f.db.font_scales[1], "abc", TextLayoutMode::Block, 0);
  // The first two requests share a font and differ in mode. The third brings another font, so its
  // block layout stands in slot a with mode 2 and slot b is back to empty.
  EXPECT_EQ(cache.a.mode, 2);
  EXPECT_EQ(cache.b.mode, -1);
}

TEST(Label, AStyleWithoutAFontHasNoSizeAndDrawsNothing) {
  Fixture f;
  // One font is left, so index 2 lies past the end of the list.
  f.db.font_scales.resize(1);
  Label label("x");  // text style 2 maps to font 0
  label.text_style = 0;  // maps to font 2
  EXPECT_EQ(label.min_size(f.layout(), 1), 0);
  EXPECT_TRUE(f.paint(label, 100 * 256).empty());
  TextElement text("x");
  text.text_style = 0;
  EXPECT_EQ(text.preferred_size(f.layout(), 0), 0);
  EXPECT_TRUE(f.paint(text, 100 * 256).empty());
}

constexpr std::string_view kLong = "The quick brown fox jumps over the lazy dog and over the sleepy cat";

TEST(TextElement, WrappingElementAsksForItsNaturalWidthAndTheWrappedHeight) {
  Fixture f;
  TextElement text(kLong);
  text.flags = TextElement::kWrap;
  const FontScale& font = f.db.font_scales[Theme::text_font(2)];
  const TextLayout block = layout_text(font, kLong, false, 0.0);
  const TextLayout wrapped = layout_text(font, kLong, true, 200.0);
  // With a single line the wrapped and unwrapped heights would be equal, and the checks below
  // could not tell them apart.
  ASSERT_GT(wrapped.lines.size(), 1u);

  EXPECT_EQ(text.min_size(f.layout(), 0), 0);
  EXPECT_EQ(text.preferred_size(f.layout(), 0), round_to<std::int32_t>(block.width * 256.0));
  // Before any measure the height is the unwrapped block's.
  EXPECT_EQ(text.min_size(f.layout(), 1), round_to<std::int32_t>(block.height * 256.0));

  // The width must be set before axis 1 is measured, because the wrapped height depends on it.
  f.node.size[0] = 200 * 256;
  LayoutContext context = f.layout();
  text.measure(context, 1, false);
  EXPECT_EQ(f.node.size[1], round_to<std::int32_t>(wrapped.height * 256.0));
  EXPECT_EQ(f.node.measured_min[1], f.node.size[1]);

  TextElement plain(kLong);
  // Without wrapping the text cannot get narrower, so its least width equals its natural one.
  EXPECT_EQ(plain.min_size(f.layout(), 0), plain.preferred_size(f.layout(), 0));
  EXPECT_EQ(plain.min_size(f.layout(), 1), round_to<std::int32_t>(block.height * 256.0));
}

TEST(TextElement, RebuildingWithTheSameTextKeepsTheLayouts) {
  Fixture f;
  TextElement old(kLong);
  f.paint(old, 300 * 256);
  TextElement same(kLong);
  // The two elements hold separately built strings, so the match is made on the text itself.
  same.take_state(*old.as_any());
  const std::uint64_t before = TextLayoutCache::layouts_made();
  EXPECT_FALSE(f.paint(same, 300 * 256).empty());
  EXPECT_EQ(TextLayoutCache::layouts_made(), before);
  TextElement other("another text");
  other.take_state(*old.as_any());
  EXPECT_EQ(other.layouts.borrow()->a.mode, -1);
}

// A clone (what a rebuilt tree holds) keeps the settings and starts from the layouts already
// measured, and its cache is its own: measuring the clone leaves the original's alone.
template <class TextWidget>
void expect_clone_keeps_settings_and_layouts(std::string_view text) {
  Fixture f;
  TextWidget original(text);
  original.h_align = 2;
  original.v_align = 2;
  original.text_style = 3;
  original.color = ColorRef::accent();
  original.flags = 1;
  f.paint(original, 300 * 256);
  // Reads the layouts in both slots, so that two caches can be compared by what they hold.
  const auto slots = [](const TextWidget& w) {
    return std::pair{w.layouts.borrow()->a.layout, w.layouts.borrow()->b.layout};
  };
  const auto measured = slots(original);
  // Two empty caches would compare equal too, so at least one slot must be filled before the clone
  // is made.
  ASSERT_TRUE(measured.first || measured.second);

  const std::unique_ptr<Widget> clone = original.clone_box();
  auto* copy = dynamic_cast<TextWidget*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text, original.text);
  EXPECT_EQ(copy->h_align, 2);
  EXPECT_EQ(copy->v_align, 2);
  EXPECT_EQ(copy->text_style, 3);
  EXPECT_EQ(copy->flags, 1);
  EXPECT_EQ(slots(*copy), measured);
  const std::uint64_t before = TextLayoutCache::layouts_made();
  const auto shapes = f.paint(*copy, 300 * 256);
  EXPECT_EQ(TextLayoutCache::layouts_made(), before);
  ASSERT_FALSE(shapes.empty());
  EXPECT_EQ(shapes[0].color_primary, f.theme.color(ColorRef::accent(), 0));

  *copy->layouts.borrow_mut() = {};
  // Emptying the clone's cache leaves these slots filled, which would fail if both widgets used
  // one cache.
  EXPECT_EQ(slots(original), measured);
}

TEST(TextWidgets, AClonePaintsLikeTheOriginalWithoutLayingOutAgain) {
  expect_clone_keeps_settings_and_layouts<Label>("Layers");
  expect_clone_keeps_settings_and_layouts<TextElement>(kLong);
}

}  // namespace
}  // namespace orvel
