#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "text_fixtures.h"
#include "toolkit/text_layout.h"

namespace orvel {
namespace {

using testing::dejavu_font;
using testing::ui_font;

constexpr std::uint32_t iso15924(const char (&t)[5]) {
  return std::uint32_t(t[0]) << 24 | std::uint32_t(t[1]) << 16 | std::uint32_t(t[2]) << 8 | std::uint32_t(t[3]);
}

FontScale ui(int px = 12) { return compute_font_scale(ui_font(), px * 256, 1.0f); }
FontScale dejavu(int px = 16) { return compute_font_scale(dejavu_font(), px * 256, 1.0f); }

double width_of(const FontScale& fs, std::string_view text) {
  return layout_text(fs, text, false, 0.0).width;
}

struct LineSpan {
  std::uint64_t start, end;
  std::size_t glyphs;
  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};
std::vector<LineSpan> spans(const TextLayout& layout) {
  std::vector<LineSpan> out;
  for (const TextLine& l : layout.lines) out.push_back({l.start, l.end, l.glyphs.size()});
  return out;
}
std::ostream& operator<<(std::ostream& os, const LineSpan& s) {
  return os << "[" << s.start << "," << s.end << ") " << s.glyphs << " glyphs";
}

TEST(TextLayout, HardLinesSplitAtLineFeedsAndDropTheCarriageReturn) {
  struct Case {
    const char* text;
    std::vector<LineSpan> lines;
  };
  const Case cases[] = {
      {"", {{0, 0, 0}}},
      {"a\n", {{0, 1, 1}, {2, 2, 0}}},
      {"a\r\nb", {{0, 1, 1}, {3, 4, 1}}},
      {"a\r\r\nb", {{0, 2, 1}, {4, 5, 1}}},  // only one CR is removed; the other is a control
      {"\n\n", {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}},
  };
  const FontScale fs = ui();
  for (const Case& c : cases) {
    const TextLayout layout = layout_text(fs, c.text, false, 0.0);
    EXPECT_EQ(spans(layout), c.lines) << c.text;
    EXPECT_DOUBLE_EQ(layout.height, c.lines.size() * fs.line_height / 256.0) << c.text;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
      EXPECT_DOUBLE_EQ(layout.lines[i].baseline, i * fs.line_height / 256.0 + fs.ascent / 256.0);
    }
  }
  const TextLayout empty = layout_text(fs, "", true, 10.0);
  EXPECT_EQ(empty.width, 0.0);
  EXPECT_EQ(empty.glyph_count, 0u);
}

TEST(TextLayout, ControlCharactersGiveNoGlyphAndNoAdvance) {
  const FontScale fs = ui();
  const TextLayout plain = layout_text(fs, "ab", false, 0.0);
  for (const char* text : {"a\tb", "a\x01" "b", "a\xc2\x85" "b", "\x7f" "ab"}) {
    const TextLayout layout = layout_text(fs, text, false, 0.0);
    EXPECT_EQ(layout.glyph_count, 2u) << text;
    EXPECT_DOUBLE_EQ(layout.width, plain.width) << text;
  }
  // A dropped character's bytes join the cluster before it.
  const TextLayout tabbed = layout_text(fs, "a\tb", false, 0.0);
  const TextLine& line = tabbed.lines[0];
  ASSERT_EQ(line.clusters.size(), 2u);
  EXPECT_EQ(line.clusters[0].end, 2u);
}

TEST(TextLayout, WrapAtWidthZeroGivesOneClusterPerRowAndSkipsBlanks) {
  const TextLayout layout = layout_text(ui(), "ab cd", true, 0.0);
  EXPECT_EQ(spans(layout), (std::vector<LineSpan>{{0, 1, 1}, {1, 3, 1}, {3, 4, 1}, {4, 5, 1}}));
  EXPECT_EQ(layout.lines[2].first_glyph, 2u);
  EXPECT_EQ(layout.glyph_count, 4u);
  // NaN and negative widths count as 0.
  EXPECT_EQ(spans(layout_text(ui(), "ab cd", true, std::nan(""))), spans(layout));
  EXPECT_EQ(spans(layout_text(ui(), "ab cd", true, -5.0)), spans(layout));
}

TEST(TextLayout, WrappedRowsExcludeTrailingBlanksFromTheirWidth) {
  const FontScale fs = ui();
  const double ab = width_of(fs, "ab");
  const TextLayout layout = layout_text(fs, "ab   cd", true, width_of(fs, "ab  "));
  EXPECT_EQ(spans(layout), (std::vector<LineSpan>{{0, 5, 2}, {5, 7, 2}}));
  EXPECT_DOUBLE_EQ(layout.lines[0].width, ab);
  // Unwrapped, the blanks are kept and measured.
  EXPECT_GT(width_of(fs, "ab  "), ab);
  EXPECT_EQ(layout_text(fs, "ab  ", false, 0.0).lines[0].glyphs.size(), 4u);
}

TEST(TextLayout, WrapBoundaries) {
  const FontScale fs = ui();
  const double full = width_of(fs, "ab cd");
  // Exactly the width fits: the comparison is strictly greater.
  EXPECT_EQ(layout_text(fs, "ab cd", true, full).lines.size(), 1u);
  // A word wider than the row breaks at the last cluster boundary that fits.
  const double abc = width_of(fs, "abc");
  EXPECT_EQ(spans(layout_text(fs, "abcdefgh", true, abc + 0.01)),
            (std::vector<LineSpan>{{0, 3, 3}, {3, 6, 3}, {6, 8, 2}}));
  // Words move to the next row at break opportunities.
  EXPECT_EQ(spans(layout_text(fs, "one two three", true, width_of(fs, "one two ") + 0.5)),
            (std::vector<LineSpan>{{0, 8, 7}, {8, 13, 5}}));
  // Ideographs break between characters.
  const std::string jp = "日本語の文章です";
  const TextLayout cjk = layout_text(fs, jp, true, width_of(fs, "日本語") + 0.5);
  ASSERT_EQ(cjk.lines.size(), 3u);
  EXPECT_EQ(cjk.lines[0].end, 9u);
  EXPECT_EQ(cjk.lines[2].end, jp.size());
}

// A wrapped row is what shaping that row alone gives, glyph for glyph and bit for bit, with
// kerning and mixed scripts cut at every width.
TEST(TextLayout, WrappedRowsMatchShapingEachRowAlone) {
  const std::string texts[] = {"AVAWAY To Ty. WAVE Yo, LT AV fi ffl office",
                               "The fox 日本語のテキスト and カタカナ 汉字 mixed, again 文章です."};
  for (const FontScale& fs : {dejavu(), ui()}) {
    for (const std::string& text : texts) {
      for (double w = 20.0; w < width_of(fs, text); w += 13.0) {
        const TextLayout layout = layout_text(fs, text, true, w);
        for (const TextLine& line : layout.lines) {
          if (line.clusters.empty()) continue;
          const std::uint64_t end = line.clusters.back().end;
          const TextLine alone = shape_text_line(fs, std::string_view(text).substr(line.start, end - line.start)).lines[0];
          ASSERT_EQ(line.glyphs.size(), alone.glyphs.size()) << text << " at " << w;
          for (std::size_t g = 0; g < alone.glyphs.size(); ++g) {
            EXPECT_EQ(line.glyphs[g].glyph_id, alone.glyphs[g].glyph_id);
            EXPECT_EQ(line.glyphs[g].x, alone.glyphs[g].x);
            EXPECT_EQ(line.glyphs[g].y, alone.glyphs[g].y);
          }
          EXPECT_EQ(line.width, alone.width);
          ASSERT_EQ(line.clusters.size(), alone.clusters.size());
          for (std::size_t c = 0; c < alone.clusters.size(); ++c) {
            EXPECT_EQ(line.clusters[c].start, alone.clusters[c].start + line.start);
            EXPECT_EQ(line.clusters[c].end, alone.clusters[c].end + line.start);
            EXPECT_EQ(line.clusters[c].x, alone.clusters[c].x);
            EXPECT_EQ(line.clusters[c].advance, alone.clusters[c].advance);
          }
        }
      }
    }
  }
}

// Script runs the font shapes alike may be shaped in one call: the glyphs and advances are
// those of shaping each run on its own.
TEST(TextLayout, MixedScriptsShapeAsTheirRunsApart) {
  const std::string text = "Paint テクスチャを3Dモデルに直接ペイント。图层、画笔 and ブラシ設定です.";
  for (const FontScale& fs : {ui(), dejavu()}) {
    const TextLine line = shape_text_line(fs, text).lines[0];
    std::vector<std::uint16_t> ids;
    std::vector<double> advances;
    for (const ScriptRun& run : split_script_runs(text, 0, text.size())) {
      const TextLine piece = shape_text_line(fs, std::string_view(text).substr(run.start, run.end - run.start)).lines[0];
      for (const ShapedGlyph& g : piece.glyphs) ids.push_back(g.glyph_id);
      for (const GlyphCluster& c : piece.clusters) advances.push_back(c.advance);
    }
    ASSERT_EQ(line.glyphs.size(), ids.size());
    for (std::size_t g = 0; g < ids.size(); ++g) EXPECT_EQ(line.glyphs[g].glyph_id, ids[g]) << g;
    ASSERT_EQ(line.clusters.size(), advances.size());
    for (std::size_t c = 0; c < advances.size(); ++c) EXPECT_NEAR(line.clusters[c].advance, advances[c], 1e-9) << c;
  }
}

TEST(TextLayout, RightToLeftLinesAreInVisualOrderWithClustersSortedByByte) {
  const FontScale fs = dejavu();
  const std::string text = "\u05d0\u05d1\u05d2 abc";  // alef bet gimel, space, abc
  const TextLayout layout = layout_text(fs, text, false, 0.0);
  ASSERT_EQ(layout.lines.size(), 1u);
  const TextLine& line = layout.lines[0];
  ASSERT_EQ(line.glyphs.size(), 7u);
  // The paragraph is right-to-left: "abc" comes first visually, gimel is left of alef.
  EXPECT_EQ(line.glyphs[0].glyph_id, fs.font->glyph_for(U'a'));
  EXPECT_EQ(line.glyphs[4].glyph_id, fs.font->glyph_for(U'\u05d2'));
  EXPECT_EQ(line.glyphs[6].glyph_id, fs.font->glyph_for(U'\u05d0'));
  for (std::size_t i = 1; i < line.glyphs.size(); ++i) EXPECT_GT(line.glyphs[i].x, line.glyphs[i - 1].x);
  ASSERT_EQ(line.clusters.size(), 7u);
  for (std::size_t i = 1; i < line.clusters.size(); ++i) {
    EXPECT_LT(line.clusters[i - 1].start, line.clusters[i].start);
  }
  EXPECT_TRUE(line.clusters[0].right_to_left);
  EXPECT_EQ(line.clusters[0].start, 0u);
  EXPECT_EQ(line.clusters[0].end, 2u);
  EXPECT_FALSE(line.clusters[6].right_to_left);
  // Alef, the first character, is the rightmost of the Hebrew clusters.
  EXPECT_GT(line.clusters[0].x, line.clusters[2].x);
  EXPECT_NEAR(line.width, width_of(fs, "abc") + width_of(fs, " ") + width_of(fs, "\u05d0\u05d1\u05d2"), 1e-9);
}

TEST(TextLayout, RightToLeftParagraphsWrapInLogicalOrder) {
  const FontScale fs = dejavu();
  const std::string text = "\u05d0\u05d1\u05d2 \u05d3\u05d4\u05d5";  // two Hebrew words
  const TextLayout words = layout_text(fs, text, true, width_of(fs, "\u05d0\u05d1\u05d2 ") + 0.5);
  EXPECT_EQ(spans(words), (std::vector<LineSpan>{{0, 7, 3}, {7, 13, 3}}));
  // Visual order inside each row: the first letter is the rightmost glyph.
  EXPECT_EQ(words.lines[1].glyphs.back().glyph_id, fs.font->glyph_for(U'\u05d3'));
  EXPECT_EQ(words.lines[1].clusters.front().start, 7u);
  const TextLayout letters = layout_text(fs, text, true, 0.0);
  ASSERT_EQ(letters.lines.size(), 6u);
  EXPECT_EQ(letters.lines[2].end, 7u);
  EXPECT_TRUE(letters.lines[3].clusters[0].right_to_left);
}

TEST(TextLayout, CaretSplitsALigatureIntoEqualSteps) {
  const FontScale fs = dejavu();
  const std::string text = "fi";
  const TextLine line = shape_text_line(fs, text).lines[0];
  ASSERT_EQ(line.glyphs.size(), 1u) << "DejaVu Sans forms the fi ligature";
  ASSERT_EQ(line.clusters.size(), 1u);
  const GlyphCluster& k = line.clusters[0];
  EXPECT_EQ(k.end, 2u);
  EXPECT_DOUBLE_EQ(caret_x_in_cluster(k, text, 0), k.x);
  EXPECT_DOUBLE_EQ(caret_x_in_cluster(k, text, 1), k.x + k.advance / 2);
  EXPECT_DOUBLE_EQ(caret_x_in_cluster(k, text, 2), k.x + k.advance);
  GlyphCluster rtl = k;
  rtl.right_to_left = true;
  EXPECT_DOUBLE_EQ(caret_x_in_cluster(rtl, text, 0), k.x + k.advance);
  EXPECT_DOUBLE_EQ(caret_x_in_cluster(rtl, text, 1), k.x + k.advance / 2);
  EXPECT_DOUBLE_EQ(caret_x_in_cluster(rtl, text, 2), k.x);
  // A combining mark stays in its base's grapheme: two graphemes, not three.
  const std::string marked = "e\u0301x";
  const GlyphCluster whole{0, marked.size(), 0.0, 30.0, false};
  EXPECT_DOUBLE_EQ(caret_x_in_cluster(whole, marked, 3), 15.0);
  EXPECT_DEATH(caret_x_in_cluster(GlyphCluster{0, 2, 0, 1, false}, marked, 0),
               "cluster does not cover whole characters");
}

// Text that is not valid UTF-8 (file names may be) is laid out over its own bytes: each
// ill-formed subpart is one character, and the caret steps over it like over any other.
TEST(TextLayout, IllFormedBytesAreWholeCharactersForLayoutAndCaret) {
  struct Case {
    std::string text;
    std::vector<std::uint64_t> starts;  // where the characters begin
  };
  const Case cases[] = {
      {"a\x80" "b", {0, 1, 2}},
      {"\xE6\x97", {0}},                              // a truncated three-byte character
      {"a\xF0\x9F\x98" "b", {0, 1, 4}},               // a truncated four-byte character
      {"\xC0\xAF" "x", {0, 1, 2}},                    // bytes that never start a character
      {"\xE1\x80\x80\x80\x80", {0, 3, 4}},            // a character, then stray continuations
      {"\x80\xCC\x81" "e", {0, 1, 3}},                // a combining mark after a bad byte
  };
  for (const FontScale& fs : {ui(), dejavu()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.text));
      const TextLayout layout = layout_text(fs, c.text, false, 0.0);
      ASSERT_EQ(layout.lines.size(), 1u);
      const TextLine& line = layout.lines[0];
      std::vector<std::uint64_t> starts;
      for (const GlyphCluster& k : line.clusters) {
        EXPECT_LT(k.start, k.end);
        starts.push_back(k.start);
      }
      // Clusters may join characters but always begin at one.
      for (std::uint64_t s : starts)
        EXPECT_TRUE(std::find(c.starts.begin(), c.starts.end(), s) != c.starts.end()) << s;
      double previous = -1.0;
      for (const GlyphCluster& k : line.clusters) {
        for (std::uint64_t b = k.start; b <= k.end; ++b) {
          if (b != k.end && std::find(c.starts.begin(), c.starts.end(), b) == c.starts.end()) continue;
          const double x = caret_x_in_cluster(k, c.text, b);
          EXPECT_GE(x, previous);
          previous = x;
        }
      }
      EXPECT_NEAR(previous, line.width, 1e-9);
      // Wrapping at width 0 splits at those characters too.
      const TextLayout wrapped = layout_text(fs, c.text, true, 0.0);
      for (const TextLine& row : wrapped.lines)
        EXPECT_TRUE(std::find(c.starts.begin(), c.starts.end(), row.start) != c.starts.end()) << row.start;
    }
  }
  // A range that ends inside a character is not a cluster of the text.
  EXPECT_DEATH(caret_x_in_cluster(GlyphCluster{0, 2, 0, 1, false}, "\xE1\x80\x80", 0),
               "cluster does not cover whole characters");
}

TEST(TextLayout, JapaneseAndChineseShapeWithRealGlyphs) {
  const FontScale fs = ui(14);
  for (const std::string text : {"日本語のテキストを表示します", "简体中文的文本显示"}) {
    const TextLayout layout = layout_text(fs, text, false, 0.0);
    const TextLine& line = layout.lines[0];
    ASSERT_EQ(line.glyphs.size(), text.size() / 3) << text;
    for (const ShapedGlyph& g : line.glyphs) EXPECT_NE(g.glyph_id, 0) << text;
    ASSERT_EQ(line.clusters.size(), text.size() / 3);
    for (std::size_t i = 0; i < line.clusters.size(); ++i) {
      EXPECT_EQ(line.clusters[i].start, 3 * i);
      EXPECT_EQ(line.clusters[i].end, 3 * i + 3);
      EXPECT_GT(line.clusters[i].advance, 10.0);  // full-width: about 1 em each
      EXPECT_LT(line.clusters[i].advance, 14.0001);
    }
  }
}

TEST(TextLayout, ScriptRunsJoinCommonCharactersToTheirRun) {
  const std::string text = " 12 abc 日本 (x)";
  const std::vector<ScriptRun> runs = split_script_runs(text, 0, text.size());
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].script, iso15924("Latn"));
  EXPECT_EQ(runs[0].start, 0u);
  EXPECT_EQ(runs[0].end, 8u);
  EXPECT_EQ(runs[1].script, iso15924("Hani"));
  EXPECT_EQ(runs[1].end, 16u);
  EXPECT_EQ(runs[2].script, iso15924("Latn"));
  EXPECT_EQ(split_script_runs("123 ...", 0, 7).at(0).script, iso15924("Zyyy"));
}

TEST(TextLayout, MeasureAndSingleLineShaping) {
  const FontScale fs = ui();
  EXPECT_EQ(measure_text_width(fs, "ab\nabcd"),
            static_cast<std::int32_t>(std::round(static_cast<float>(width_of(fs, "abcd")) * 256.0f)));
  const TextLayout one = shape_text_line(fs, "a\nb");
  ASSERT_EQ(one.lines.size(), 1u);
  EXPECT_EQ(one.lines[0].end, 3u);
  EXPECT_EQ(one.glyph_count, 2u);
  EXPECT_DOUBLE_EQ(one.height, fs.line_height / 256.0);
  // Ill-formed UTF-8 lays out without harm.
  const TextLayout bad = layout_text(fs, std::string("a\xff\xfe" "b\xe6\x97", 6), true, 0.0);
  EXPECT_GE(bad.glyph_count, 3u);
}

}  // namespace
}  // namespace orvel
