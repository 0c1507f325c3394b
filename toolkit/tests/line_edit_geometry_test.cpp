/*
 * Checks the mapping from character indices to byte offsets, and from byte offsets to caret
 * positions and selection spans on a shaped line. Callers convert an index with
 * byte_offset_of_char first, because caret_x and text_range_spans take bytes.
 */
#include <gtest/gtest.h>

#include "text_fixtures.h"
#include "toolkit/line_edit_geometry.h"

namespace orvel {
namespace {

using testing::dejavu_font;

FontScale dejavu() { return compute_font_scale(dejavu_font(), 16 * 256, 1.0f); }

TEST(LineEditGeometry, CharacterIndicesBecomeByteOffsets) {
  // The characters take 1, 2, 3 and 1 bytes, so they start at 0, 1, 3 and 6. An index past the end
  // gives the text's length, 7.
  const std::string text = "aé日b";
  EXPECT_EQ(byte_offset_of_char(text, 0), 0u);
  EXPECT_EQ(byte_offset_of_char(text, 2), 3u);
  EXPECT_EQ(byte_offset_of_char(text, 3), 6u);
  EXPECT_EQ(byte_offset_of_char(text, 99), text.size());
}

TEST(LineEditGeometry, SelectingOneLetterOfALigatureTakesHalfItsAdvance) {
  const std::string text = "fi";
  const TextLine line = shape_text_line(dejavu(), text).lines[0];
  ASSERT_EQ(line.clusters.size(), 1u);
  const GlyphCluster k = line.clusters[0];
  EXPECT_EQ(text_range_spans(line, text, 0, 1), (std::vector<TextSpan>{{k.x, k.x + k.advance / 2}}));
  // The copy keeps its geometry and changes just the direction flag, so the first letter moves
  // from the left half of the cluster to the right half.
  TextLine rtl = line;
  rtl.clusters[0].right_to_left = true;
  EXPECT_EQ(text_range_spans(rtl, text, 0, 1),
            (std::vector<TextSpan>{{k.x + k.advance / 2, k.x + k.advance}}));
}

TEST(LineEditGeometry, MixedDirectionSelectionsSplitIntoSeveralSpans) {
  // Four single-byte characters, then three Hebrew letters of two bytes, so alef is bytes 4 to 6.
  // The letters between the space and alef on screen are not selected, which leaves the gap
  // between the two spans.
  const std::string text = "abc \u05d0\u05d1\u05d2";
  const TextLine line = shape_text_line(dejavu(), text).lines[0];
  // c, the space and alef: alef sits at the far right of the Hebrew run.
  const std::vector<TextSpan> spans = text_range_spans(line, text, 2, 6);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_LT(spans[0].right, spans[1].left);
  EXPECT_NEAR(spans[1].right, line.width, 1e-9);
  // A plain left-to-right range is one span.
  EXPECT_EQ(text_range_spans(line, text, 0, 4).size(), 1u);
}

TEST(LineEditGeometry, CaretPositions) {
  const std::string text = "ab";
  const TextLine line = shape_text_line(dejavu(), text).lines[0];
  EXPECT_EQ(caret_x(line, text, 0), 0.0);
  EXPECT_DOUBLE_EQ(caret_x(line, text, 1), line.clusters[1].x);
  EXPECT_DOUBLE_EQ(caret_x(line, text, byte_offset_of_char(text, 7)), line.width);
  EXPECT_EQ(caret_x(line, "", 0), 0.0);
}

TEST(LineEditGeometry, IllFormedBytesCountAsCharactersForCaretAndSelection) {
  // The literal is split because b is a hex digit and would join the \x80 escape. The stray byte
  // counts as one character and the cut-off sequence E6 97 as another, giving offsets 0, 1, 2, 3
  // and 5.
  const std::string text = "a\x80" "b\xE6\x97";
  EXPECT_EQ(byte_offset_of_char(text, 2), 2u);
  EXPECT_EQ(byte_offset_of_char(text, 3), 3u);
  EXPECT_EQ(byte_offset_of_char(text, 4), text.size());
  const TextLine line = shape_text_line(dejavu(), text).lines[0];
  double previous = 0.0;
  for (std::uint64_t i = 1; i <= 4; ++i) {
    const double x = caret_x(line, text, byte_offset_of_char(text, i));
    // Each step must move the caret, so an ill-formed character has a visible width of its own and
    // can be selected.
    EXPECT_GT(x, previous) << i;
    previous = x;
  }
  EXPECT_DOUBLE_EQ(previous, line.width);
  const std::vector<TextSpan> bad = text_range_spans(line, text, 1, 2);
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_DOUBLE_EQ(bad[0].left, caret_x(line, text, 1));
  EXPECT_DOUBLE_EQ(bad[0].right, caret_x(line, text, 2));
  EXPECT_EQ(text_range_spans(line, text, 0, text.size()), (std::vector<TextSpan>{{0.0, line.width}}));
}

}  // namespace
}  // namespace orvel
