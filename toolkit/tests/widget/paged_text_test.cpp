#include "toolkit/paged_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "../test_widgets.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/scroll_container.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

constexpr std::int32_t px(std::int32_t v) { return v * 256; }

// Paragraphs of words of varied length (some accented), blank lines between some, a CR LF
// pair and a long unbroken run: many pages' worth.
std::string sample_text(std::size_t paragraphs) {
  static const char* const words[] = {"licence", "a", "Permission", "is", "hereby", "granted,", "free",
                                      "of", "charge", "to", "any", "person", "obtaining", "café",
                                      "naïve", "THE", "SOFTWARE", "IS", "PROVIDED", "\"AS", "IS\"", "—"};
  std::string text;
  std::uint32_t seed = 7;
  for (std::size_t p = 0; p < paragraphs; ++p) {
    const std::size_t count = 1 + seed % 60;
    for (std::size_t w = 0; w < count; ++w) {
      seed = seed * 1103515245u + 12345u;
      if (w) text += ' ';
      text += words[(seed >> 16) % std::size(words)];
    }
    if (p % 17 == 3) text += " " + std::string(150, 'x');
    text += p % 11 == 5 ? "\r\n" : "\n";
    if (p % 3 == 0) text += '\n';
  }
  return text;
}

// Two viewports of `width` × 300 px side by side: the text paged on the left and as one
// wrapping TextElement on the right, which is what it must read as.
struct SideBySide {
  std::shared_ptr<const std::string> text;
  std::int32_t width;
  ViewHarness kit{std::make_unique<test::View>([this] {
    Node row = Node::container(0);
    auto paged = std::make_unique<PagedTextElement>(text);
    auto whole = std::make_unique<TextElement>(*text);
    whole->flags = TextElement::kWrap;
    std::pair<const char*, std::unique_ptr<Widget>> sides[] = {{"paged", std::move(paged)}, {"whole", std::move(whole)}};
    for (auto& [id, widget] : sides) {
      Node scroll(std::make_unique<ScrollContainer>());
      scroll.with_id(id);
      scroll.min_override = scroll.preferred_override = Size2{px(width), px(300)};
      Node child(std::move(widget));
      child.fill = {1, 0};
      scroll.push_child(std::move(child));
      row.push_child(std::move(scroll));
    }
    std::vector<Node> out;
    out.push_back(std::move(row));
    return out;
  }), 1280, 800};

  SideBySide(std::string s, std::int32_t w) : text(std::make_shared<const std::string>(std::move(s))), width(w) {
    kit.rebuild();
    settle();
  }
  void settle() {
    for (int i = 0; i < 6; ++i) {
      kit.advance_ms(100);
      kit.frame();
    }
  }
  Node& scroll(const char* id) { return *kit.find(id); }
  ScrollState& state(const char* id) { return ViewHarness::widget_of<ScrollContainer>(scroll(id)).state; }
  PagedTextElement& paged() { return ViewHarness::widget_of<PagedTextElement>(scroll("paged").children.at(0)); }
  void wheel(const char* id, float dy) {
    const testkit::RectPx r = testkit::rect_px(scroll(id));
    kit.wheel(r.x + r.width / 2, r.y + r.height / 2, 0, dy);
  }
  // The glyphs shown inside a viewport: position relative to it, size, atlas place, colour.
  std::vector<std::tuple<int, int, std::uint32_t, std::uint32_t, std::uint32_t>> glyphs(const char* id) {
    const testkit::RectPx r = testkit::rect_px(scroll(id));
    std::vector<std::tuple<int, int, std::uint32_t, std::uint32_t, std::uint32_t>> out;
    for (const Shape& s : kit.layer(0).shapes.output.shapes) {
      if (s.type() != shape_type::kGlyph) continue;
      const auto x = static_cast<std::int16_t>(s.geom[0] & 0xFFFF), y = static_cast<std::int16_t>(s.geom[0] >> 16);
      if (x < r.x || x >= r.x + r.width) continue;
      out.emplace_back(x - static_cast<int>(r.x), y - static_cast<int>(r.y), s.geom[1], s.glyph_uv, s.color_primary);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(PagedTextElement, ReadsAsOneWrappedTextWhileScrollingDownToTheEnd) {
  const std::string text = sample_text(900);
  for (const std::int32_t width : {220, 351}) {
    SCOPED_TRACE(width);
    SideBySide f(text, width);
    ASSERT_GT(f.paged().page_count(), 10u);
    // Opening shapes what the viewport shows (and a little more), not the text.
    EXPECT_LE(f.paged().shaped_bytes(), 3 * PagedTextElement::kPageBytes);
    // The estimated length spans the whole text: within a tenth of the real one.
    const double whole = f.scroll("whole").children.at(0).size[1];
    EXPECT_NEAR(f.scroll("paged").children.at(0).size[1] / whole, 1.0, 0.1);

    // A reader's scroll, 200 px at a time: the same glyphs in the same places all the way.
    int steps = 0;
    for (; steps < 2000; ++steps) {
      ASSERT_EQ(f.glyphs("paged"), f.glyphs("whole")) << "after " << steps << " steps";
      const ScrollState& paged = f.state("paged");
      if (paged.offset_y == -paged.range_y && f.state("whole").offset_y == -f.state("whole").range_y) break;
      f.wheel("paged", -5);
      f.wheel("whole", -5);
      f.settle();
    }
    EXPECT_LT(steps, 2000);
    // At the end both show the last line, and the length is the real one.
    EXPECT_EQ(f.scroll("paged").children.at(0).size[1], f.scroll("whole").children.at(0).size[1]);
    EXPECT_FALSE(f.glyphs("paged").empty());

    // A rebuild keeps the pages shaped so far.
    const std::uint64_t shaped = f.paged().shaped_bytes();
    f.kit.rebuild();
    f.settle();
    EXPECT_EQ(f.paged().shaped_bytes(), shaped);
    EXPECT_EQ(f.glyphs("paged"), f.glyphs("whole"));
  }
}

TEST(PagedTextElement, AJumpToTheEndShowsTheLastLinesWithoutShapingThoseBetween) {
  SideBySide f(sample_text(1500), 300);
  f.wheel("paged", -1e6f);
  f.wheel("whole", -1e6f);
  f.settle();
  // The jump may land on estimated heights; a second turn of the wheel reaches the real end.
  f.wheel("paged", -1e6f);
  f.settle();
  const ScrollState& state = f.state("paged");
  EXPECT_EQ(state.offset_y, -state.range_y);
  EXPECT_LE(f.paged().shaped_bytes(), 6 * PagedTextElement::kPageBytes);
  // The last lines read as the whole text's last lines: the same glyphs at the same heights.
  EXPECT_EQ(f.glyphs("paged"), f.glyphs("whole"));
}

TEST(PagedTextElement, ANewWidthWrapsAgainAndDropsThePagesShapedBefore) {
  SideBySide f(sample_text(600), 320);
  for (int i = 0; i < 60; ++i) {
    f.wheel("paged", -5);
    f.settle();
  }
  const std::uint64_t shaped = f.paged().shaped_bytes();
  EXPECT_GT(shaped, 3 * PagedTextElement::kPageBytes);
  f.wheel("paged", 1e6f);  // back to the top
  f.width = 190;
  f.kit.rebuild();
  f.settle();
  EXPECT_LE(f.paged().shaped_bytes(), 3 * PagedTextElement::kPageBytes);
  EXPECT_EQ(f.glyphs("paged"), f.glyphs("whole"));
  EXPECT_NEAR(f.scroll("paged").children.at(0).size[1] / double(f.scroll("whole").children.at(0).size[1]), 1.0, 0.1);
}

TEST(PagedTextElement, ShortAndEmptyTextsAreOnePage) {
  for (const char* text : {"", "one line", "two\nlines\n"}) {
    SCOPED_TRACE(text);
    SideBySide f(text, 200);
    EXPECT_EQ(f.paged().page_count(), 1u);
    EXPECT_EQ(f.scroll("paged").children.at(0).size[1], f.scroll("whole").children.at(0).size[1]);
    EXPECT_EQ(f.glyphs("paged"), f.glyphs("whole"));
  }
}

}  // namespace
}  // namespace orvel
