/*
 * Drives the line edit controller directly, without a field or a view, by feeding it input events
 * and comparing its text, cursor, selection, composition and the fake clipboard. Positions are
 * counted in characters, and a selection is a start and a length, with the cursor at the end that
 * moves. The later tests turn pointer positions into caret positions, first over hand-made text
 * runs and then with real fonts. The return value tells whether the controller took the event,
 * which is separate from whether the text changed.
 */
#include <gtest/gtest.h>

#include "toolkit/font_set.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/key.h"
#include "toolkit/line_edit_controller.h"
#include "toolkit/line_edit_geometry.h"
#include "toolkit/resource_database.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using Selection = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

FocusedInput key(Key k, bool shift = false, bool primary = false) {
  return ShortcutInput{static_cast<std::uint32_t>(k), 0, shift, primary, 0};
}
// A missing range marks finished text; the range that compose passes marks text still being
// composed.
FocusedInput commit(std::string s) { return TextInput{std::move(s), std::nullopt}; }
FocusedInput compose(std::string s) { return TextInput{std::move(s), std::pair{0, 0}}; }

LineEditController with(std::string text, std::uint64_t cursor, Selection selection = std::nullopt) {
  LineEditController c;
  c.text = std::move(text);
  c.cursor = cursor;
  c.selection = selection;
  return c;
}

TEST(LineEditController, BackspaceCountsCharactersNotBytes) {
  testkit::FakePlatform platform;
  // The literal is split because "bcd" are hex digits and would be read as part of the \xA9
  // escape. The text has 5 characters in 6 bytes, and cursor 2 stands after the two-byte one,
  // which Backspace must remove whole.
  LineEditController c = with("a\xC3\xA9" "bcd", 2);
  ASSERT_EQ(c.text.size(), 6u);
  EXPECT_TRUE(c.apply_edit(key(Key::Backspace), platform));
  EXPECT_EQ(c.text, "abcd");
  EXPECT_EQ(c.cursor, 1u);
  EXPECT_TRUE(c.apply_edit(key(Key::Right, true), platform));
  EXPECT_EQ(c.selected_text(), "b");
  // With "b" selected, Delete removes the selection and not the character after the cursor.
  c.apply_edit(key(Key::Delete), platform);
  EXPECT_EQ(c.text, "acd");
}

TEST(LineEditController, PasteStopsAtMaxChars) {
  testkit::FakePlatform platform;
  platform.clipboard = "abcdef";
  // 118 characters under a limit of 120 leave room for 2 of the 6 on the clipboard.
  LineEditController c = with(std::string(118, 'x'), 118);
  c.max_chars = 120;
  EXPECT_TRUE(c.apply_edit(key(Key::V, false, true), platform));
  EXPECT_EQ(c.text, std::string(118, 'x') + "ab");
  EXPECT_EQ(c.cursor, 120u);
  // At the limit the paste adds nothing but still counts as handled.
  EXPECT_TRUE(c.apply_edit(key(Key::V, false, true), platform));
  EXPECT_EQ(char_count(c.text), 120u);
  // An empty clipboard pastes nothing and keeps the selection.
  platform.clipboard = "";
  c.select_all();
  EXPECT_TRUE(c.apply_edit(key(Key::V, false, true), platform));
  EXPECT_EQ(char_count(c.text), 120u);
  EXPECT_TRUE(c.selection);
}

TEST(LineEditController, ShiftMovesGrowAndShrinkTheSelection) {
  testkit::FakePlatform platform;
  LineEditController c = with("abcdef", 3);
  c.apply_edit(key(Key::Right, true), platform);
  // The anchor stays at 3 and the cursor moves to 4, giving start 3 and length 1. Moving back
  // leaves length 0 at the anchor, which is not the same as no selection.
  EXPECT_EQ(c.selection, (Selection{{3, 1}}));
  EXPECT_EQ(c.cursor, 4u);
  c.apply_edit(key(Key::Left, true), platform);
  EXPECT_EQ(c.selection, (Selection{{3, 0}}));
  EXPECT_EQ(c.cursor, 3u);
  // The empty selection is still there: Backspace only clears it.
  c.apply_edit(key(Key::Backspace), platform);
  EXPECT_EQ(c.text, "abcdef");
  EXPECT_FALSE(c.selection);
  EXPECT_EQ(c.cursor, 3u);
  c.apply_edit(key(Key::Left, true), platform);
  c.apply_edit(key(Key::Left, true), platform);
  // Two steps left from 3 put the cursor at 1, so the selection now starts at the cursor and runs
  // 2 characters up to the anchor.
  EXPECT_EQ(c.selection, (Selection{{1, 2}}));
  EXPECT_EQ(c.cursor, 1u);
  c.apply_edit(key(Key::Right, true), platform);
  EXPECT_EQ(c.selection, (Selection{{2, 1}}));
  c.apply_edit(key(Key::Left), platform);
  EXPECT_FALSE(c.selection);
  // Left without Shift drops the selection and moves one step from the cursor, 2 to 1.
  EXPECT_EQ(c.cursor, 1u);
}

TEST(LineEditController, HomeAndEnd) {
  struct Case {
    std::uint64_t cursor;
    Key key;
    bool shift;
    Selection selection;
    std::uint64_t cursor_after;
  };
  // With Shift the selection runs from the cursor to the end of the text on that side: from 2,
  // Home gives {0, 2} and End gives {2, 4}. A cursor already at that end leaves no selection.
  const Case cases[] = {
      {0, Key::Home, true, std::nullopt, 0},  {6, Key::End, true, std::nullopt, 6},
      {2, Key::Home, true, {{0, 2}}, 0},      {2, Key::End, true, {{2, 4}}, 6},
      {2, Key::Home, false, std::nullopt, 0}, {2, Key::End, false, std::nullopt, 6},
  };
  testkit::FakePlatform platform;
  for (const Case& t : cases) {
    // Each case starts with an unrelated selection {1, 1}, so a result that extended or kept it
    // would show.
    LineEditController c = with("abcdef", t.cursor, Selection{{1, 1}});
    EXPECT_TRUE(c.apply_edit(key(t.key, t.shift), platform));
    EXPECT_EQ(c.selection, t.selection) << t.cursor << " " << static_cast<int>(t.key);
    EXPECT_EQ(c.cursor, t.cursor_after);
  }
}

TEST(LineEditController, ClipboardCommandsAndUnhandledKeys) {
  testkit::FakePlatform platform;
  platform.clipboard = "keep";
  LineEditController c = with("abc", 1);
  EXPECT_TRUE(c.apply_edit(key(Key::C, false, true), platform));
  // Copying with nothing selected is handled but must not overwrite the clipboard.
  EXPECT_EQ(platform.clipboard, "keep");
  EXPECT_EQ(platform.clipboard_writes, 0u);
  EXPECT_FALSE(c.apply_edit(key(Key::C), platform));
  EXPECT_FALSE(c.apply_edit(key(Key::Tab), platform));
  // The same key code is refused as a KeyInput, and below as a shortcut whose second field is 1.
  // Enter, by contrast, is taken without changing anything.
  EXPECT_FALSE(c.apply_edit(KeyInput{static_cast<std::uint32_t>(Key::Backspace)}, platform));
  EXPECT_FALSE(c.apply_edit(ShortcutInput{static_cast<std::uint32_t>(Key::Backspace), 1}, platform));
  EXPECT_TRUE(c.apply_edit(key(Key::Enter), platform));
  EXPECT_EQ(c.text, "abc");
  EXPECT_EQ(c.cursor, 1u);

  EXPECT_TRUE(c.apply_edit(key(Key::A, false, true), platform));
  EXPECT_EQ(c.selection, (Selection{{0, 3}}));
  EXPECT_TRUE(c.apply_edit(key(Key::X, false, true), platform));
  EXPECT_EQ(platform.clipboard, "abc");
  EXPECT_EQ(c.text, "");
  EXPECT_TRUE(c.apply_edit(key(Key::Escape), platform));
}

TEST(LineEditController, CompositionInsertsReplacesCancelsAndCommits) {
  testkit::FakePlatform platform;
  LineEditController c = with("abcd", 2);
  // Each kana is three bytes but one character, so the cursor moves from 2 to 4.
  EXPECT_TRUE(c.apply_edit(compose("\xE3\x81\x8B\xE3\x81\x8B"), platform));  // two kana
  EXPECT_EQ(c.text, "ab\xE3\x81\x8B\xE3\x81\x8B" "cd");
  EXPECT_EQ(c.composition, (std::optional<std::pair<std::uint64_t, std::string>>{{2, "\xE3\x81\x8B\xE3\x81\x8B"}}));
  EXPECT_EQ(c.cursor, 4u);
  // An update replaces the earlier composition in place; "xy" is again two characters, so the
  // cursor stays at 4.
  c.apply_edit(compose("xy"), platform);
  EXPECT_EQ(c.text, "abxycd");
  EXPECT_EQ(c.cursor, 4u);
  // Other keys are left to the input method while it composes.
  EXPECT_FALSE(c.apply_edit(key(Key::Backspace), platform));
  EXPECT_FALSE(c.apply_edit(key(Key::Left), platform));
  EXPECT_EQ(c.text, "abxycd");
  // Escape takes out the composed text and returns the cursor to where composing began.
  EXPECT_TRUE(c.apply_edit(key(Key::Escape), platform));
  EXPECT_EQ(c.text, "abcd");
  EXPECT_EQ(c.cursor, 2u);
  EXPECT_FALSE(c.composition);
  EXPECT_TRUE(c.apply_edit(commit("xy"), platform));
  EXPECT_EQ(c.text, "abxycd");
  EXPECT_EQ(c.cursor, 4u);
  // A commit replaces the composition; an empty update ends it.
  c.apply_edit(compose("q"), platform);
  c.apply_edit(commit("Q"), platform);
  EXPECT_EQ(c.text, "abxyQcd");
  c.apply_edit(compose("zz"), platform);
  c.apply_edit(compose(""), platform);
  EXPECT_EQ(c.text, "abxyQcd");
  EXPECT_FALSE(c.composition);
  // Composed text is cut at max_chars too, and the cut text is what a cancel removes.
  c.max_chars = 8;
  c.apply_edit(compose("123"), platform);
  // Seven characters under a limit of 8 leave room for "1" alone. Cancelling must remove that one
  // character; removing three would take "cd" as well.
  EXPECT_EQ(c.text, "abxyQ1cd");
  c.apply_edit(key(Key::Escape), platform);
  EXPECT_EQ(c.text, "abxyQcd");
}

TEST(LineEditController, OwnerTextLimitsCursorSelectionAndComposition) {
  testkit::FakePlatform platform;
  LineEditController c = with("abcdefgh", 8, Selection{{6, 2}});
  c.set_text("abc");
  EXPECT_EQ(c.cursor, 3u);
  // Both ends of {6, 2} lie past the new end, so they are pulled back to 3 and the length becomes
  // 0.
  EXPECT_EQ(c.selection, (Selection{{3, 0}}));
  // A composition begun now starts inside the text, and cancelling it leaves the
  // owner's characters alone.
  c.selection.reset();
  c.apply_edit(compose("xy"), platform);
  EXPECT_EQ(c.text, "abcxy");
  // Setting the text that is already shown, composition included, keeps the composition, so Escape
  // can still remove it.
  c.set_text("abcxy");
  c.apply_edit(key(Key::Escape), platform);
  EXPECT_EQ(c.text, "abc");
  c.composition = {{5, "xy"}};
  c.set_text("ab");
  // The start is pulled back from 5 to 2 and the composed text, now outside, is cut to nothing.
  // Escape then has nothing to remove.
  EXPECT_EQ(c.composition, (std::optional<std::pair<std::uint64_t, std::string>>{{2, ""}}));
  c.apply_edit(key(Key::Escape), platform);
  EXPECT_EQ(c.text, "ab");
}

TEST(LineEditCaret, CandidatesSpreadEvenlyOverVisibleClusters) {
  // Three characters over a width of 30 give candidates at 0, 10, 20 and 30. So 14 is nearest to
  // 10, 15 is a tie, and 40 falls back to the last one. With a tab in the middle the candidates
  // are 0, 15 and 30, and 16 leads to byte 2, after the tab.
  const std::vector<TextRun> ltr{{0, 3, 0.0, 30.0, false}};
  EXPECT_EQ(nearest_caret_byte("abc", ltr, 14.0), 1u);
  EXPECT_EQ(nearest_caret_byte("abc", ltr, 15.0), 1u);  // a tie keeps the earlier candidate
  EXPECT_EQ(nearest_caret_byte("abc", ltr, 16.0), 2u);
  EXPECT_EQ(nearest_caret_byte("abc", ltr, 40.0), 3u);
  // A control character is no candidate of its own: two visible clusters share the width.
  EXPECT_EQ(nearest_caret_byte("a\tb", ltr, 16.0), 2u);
  // Right to left: the first candidate lies at the run's right edge.
  const std::vector<TextRun> rtl{{0, 3, 0.0, 30.0, true}};
  EXPECT_EQ(nearest_caret_byte("abc", rtl, 30.0), 0u);
  EXPECT_EQ(nearest_caret_byte("abc", rtl, 0.0), 3u);
  EXPECT_EQ(nearest_caret_byte("abc", {}, 5.0), 0u);
}

const ResourceDatabase* database() {
  // Built on first use and kept until the program ends, so the returned pointer stays valid.
  static const auto db = make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, builtin_icon_fonts(), 1.0f);
  return db.get();
}

TEST(LineEditCaret, TapsDragsAndAlignment) {
  const ResourceDatabase* db = database();
  LineEditController c = with("abcdef", 0);
  // The field's left and right edges in 1/256 px, 400 px apart.
  const std::int32_t first = 10 * 256, last = 410 * 256;
  EXPECT_EQ(c.caret_index_at(first, last, *db, 0), 0u);
  EXPECT_EQ(c.caret_index_at(first, last, *db, 400 * 256), 6u);
  const std::uint64_t mid = c.caret_index_at(first, last, *db, 30 * 256);
  EXPECT_GT(mid, 0u);
  EXPECT_LT(mid, 6u);
  // Centred in a wide field, the field's centre is the text's middle.
  c.alignment = 1;
  // The centre is (10 + 410) / 2 = 210 px.
  EXPECT_EQ(c.caret_index_at(first, last, *db, 210 * 256), 3u);
  c.alignment = 0;

  // The three numbers are where the drag began, where it is now, and the present position within
  // the field. A move of 4.9 px is too short to count as a drag; exactly 5 px counts.
  EXPECT_FALSE(c.handle_pointer(first, last, *db, 100.0f, 104.9f, 40.0f));
  EXPECT_FALSE(c.selection);
  EXPECT_TRUE(c.handle_pointer(first, last, *db, 100.0f, 105.0f, 400.0f));
  EXPECT_TRUE(c.selection);
  // Dragged 30 px right from the text's start: anchor 0, head under the pointer.
  const std::uint64_t at40 = c.caret_index_at(first, last, *db, 40 * 256);
  // The anchor is found by going back over the distance moved: 40 - (130 - 100) = 10 px, the
  // text's start. In the drag back to the left it is 10 + 30 = 40 px, so the same range results
  // with the cursor at its other end.
  EXPECT_TRUE(c.handle_pointer(first, last, *db, 100.0f, 130.0f, 40.0f));
  EXPECT_EQ(c.selection, (Selection{{0, at40}}));
  EXPECT_EQ(c.cursor, at40);
  // Dragged back left: the selection runs from the head to the anchor.
  EXPECT_TRUE(c.handle_pointer(first, last, *db, 130.0f, 100.0f, 10.0f));
  EXPECT_EQ(c.selection, (Selection{{0, at40}}));
  EXPECT_EQ(c.cursor, 0u);

  TrackEvent tap;
  tap.kind = TrackEventKind::TapClick;
  tap.x = 400;
  // Handling a tap prints a line, so the output is captured to check it or keep it out of the test
  // log.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(c.handle_tap(first, last, *db, tap));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "TapClick at position: Vec2(400, 0)\n");
  EXPECT_EQ(c.cursor, 6u);
  EXPECT_FALSE(c.selection);
  tap.kind = TrackEventKind::LongPress;
  EXPECT_FALSE(c.handle_tap(first, last, *db, tap));

  LineEditController empty;
  tap.kind = TrackEventKind::DoubleTapClick;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(empty.handle_tap(first, last, *db, tap));
  testing::internal::GetCapturedStdout();
  // A double tap in an empty text still leaves a selection, of length 0.
  EXPECT_EQ(empty.selection, (Selection{{0, 0}}));
  EXPECT_EQ(empty.cursor, 0u);

  // The index lies past the end of the font list; without a font the tap puts the cursor at 0,
  // though the same position gave 6 before.
  c.font_index = 200;
  tap.kind = TrackEventKind::TapClick;
  testing::internal::CaptureStdout();
  c.handle_tap(first, last, *db, tap);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.cursor, 0u);
}

}  // namespace
}  // namespace orvel
