/*
 * Holds the editing state of a one-line text field and applies keyboard, clipboard and composition
 * input to it. The cursor, selection and composition are all counted in characters and turned into
 * byte offsets just before the string is touched. A selection is a start and a length, and the
 * cursor normally sits at one of its ends. Composed text is placed in the string provisionally,
 * and its start and content are remembered so it can be replaced or removed later. Input arrives
 * through apply_edit, whose result says whether the event was used.
 */
#include <algorithm>

#include "base/utf8.h"
#include "toolkit/key.h"
#include "toolkit/line_edit_controller.h"
#include "toolkit/line_edit_geometry.h"
#include "toolkit/platform.h"

namespace orvel {
namespace {

std::size_t byte_at(std::string_view text, std::uint64_t index) {
  return static_cast<std::size_t>(byte_offset_of_char(text, index));
}

// Characters [from, to) of `text` removed (both limited to its end).
void erase_chars(std::string& text, std::uint64_t from, std::uint64_t to) {
  const std::size_t b0 = byte_at(text, from);
  // Taking the larger index keeps a reversed range from making the byte count wrap; it erases
  // nothing instead.
  const std::size_t b1 = byte_at(text, std::max(from, to));
  text.erase(b0, b1 - b0);
}

// The first `count` characters of `s`.
std::string_view first_chars(std::string_view s, std::uint64_t count) {
  return s.substr(0, byte_at(s, count));
}

// Stops at the largest value instead of wrapping, so start plus length can safely be limited to
// the text's end afterwards.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// Counts decoded characters and not bytes. The loop ends because decode_utf8 moves pos forward.
std::uint64_t char_count(std::string_view text) {
  std::uint64_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    decode_utf8(text, pos);
    ++n;
  }
  return n;
}

void LineEditController::set_text(std::string owner_text) {
  text = std::move(owner_text);
  const std::uint64_t n = char_count(text);
  // The new text may be shorter, so every stored position is limited to it. The selection's start
  // is limited before its length, which depends on it: {4, 5} in a text of 6 characters becomes
  // {4, 2}.
  cursor = std::min(cursor, n);
  if (selection) {
    selection->first = std::min(selection->first, n);
    selection->second = std::min(selection->second, n - selection->first);
  }
  if (composition) {
    composition->first = std::min(composition->first, n);
    const std::uint64_t room = n - composition->first;
    if (char_count(composition->second) > room)
      composition->second = std::string(first_chars(composition->second, room));
  }
}

// Leaves the cursor at the end, so a following shift and left shortens the selection from there.
// Empty text gives a selection of length 0.
void LineEditController::select_all() {
  const std::uint64_t n = char_count(text);
  selection = {{0, n}};
  cursor = n;
}

std::optional<std::string> LineEditController::selected_text() const {
  // A selection of length 0 counts as nothing selected, so copying it does not replace the
  // clipboard.
  if (!selection || selection->second == 0) return std::nullopt;
  const std::uint64_t n = char_count(text);
  const std::uint64_t from = std::min(selection->first, n);
  const std::uint64_t to = std::min(sat_add(selection->first, selection->second), n);
  const std::size_t b0 = byte_at(text, from), b1 = byte_at(text, to);
  return text.substr(b0, b1 - b0);
}

bool LineEditController::delete_selection() {
  // Takes the selection and clears it in one step, since its positions no longer hold once the
  // text is erased. The result tells callers whether there was one.
  const auto taken = std::exchange(selection, std::nullopt);
  if (!taken) return false;
  const std::uint64_t n = char_count(text);
  const std::uint64_t start = std::min(taken->first, n);
  erase_chars(text, start, std::min(sat_add(taken->first, taken->second), n));
  cursor = start;
  return true;
}

void LineEditController::insert_text(std::string_view s) {
  const std::uint64_t n = char_count(text);
  // Checking for a full field first also keeps the subtraction below from wrapping. With a limit
  // of 10 and 8 characters present, inserting "abcd" keeps "ab".
  if (s.empty() || n >= max_chars) return;
  const std::string_view kept = first_chars(s, max_chars - n);
  const std::uint64_t at = std::min(n, cursor);
  text.insert(byte_at(text, at), kept);
  cursor = at + char_count(kept);
}

void LineEditController::delete_backward() {
  const std::uint64_t n = char_count(text);
  if (cursor == 0 || n == 0) return;
  // A cursor beyond the end is treated as being at the end, so the last character is the one
  // removed.
  const std::uint64_t at = std::min(n, cursor) - 1;
  erase_chars(text, at, at + 1);
  cursor = at;
}

void LineEditController::delete_forward() {
  const std::uint64_t n = char_count(text);
  if (cursor >= n) return;
  // The cursor stays where it is, as the following characters move up to it.
  erase_chars(text, cursor, cursor + 1);
}

void LineEditController::move_left(bool extend) {
  if (!extend) {
    selection.reset();
    if (cursor > 0) --cursor;
    return;
  }
  if (selection) {
    auto& [s, l] = *selection;
    // The cursor marks the moving end. At the start the selection grows, {3, 2} becoming {2, 3};
    // at the end it shrinks, {3, 2} with cursor 5 becoming {3, 1}. Once shrunk to length 0 both
    // ends meet, and this first test makes the next step grow it to the left.
    if (cursor == s && cursor > 0) {
      s -= 1;
      l += 1;
      cursor = s;
    } else if (l > 0 && cursor == s + l) {
      l -= 1;
      cursor -= 1;
    }
    return;
  }
  if (cursor > 0) {
    selection = {{cursor - 1, 1}};
    cursor -= 1;
  }
}

void LineEditController::move_right(bool extend) {
  const std::uint64_t n = char_count(text);
  if (!extend) {
    selection.reset();
    if (cursor < n) ++cursor;
    return;
  }
  if (selection) {
    auto& [s, l] = *selection;
    // Mirror image of move_left: at the end the selection grows until the text's end, and at the
    // start it shrinks. {2, 1} with cursor 2 becomes {3, 0}, and the next step gives {3, 1} with
    // cursor 4.
    if (cursor == s + l && s + l < n) {
      l += 1;
      cursor += 1;
    } else if (l > 0 && cursor == s) {
      s += 1;
      l -= 1;
      cursor = s;
    }
    return;
  }
  if (cursor < n) {
    selection = {{cursor, 1}};
    cursor += 1;
  }
}

void LineEditController::move_to_start(bool extend) {
  if (extend && cursor > 0) {
    selection = {{0, cursor}};
  } else {
    selection.reset();
  }
  // Set last, because the selection above needs the old cursor as its far end.
  cursor = 0;
}

void LineEditController::move_to_end(bool extend) {
  const std::uint64_t n = char_count(text);
  if (extend && cursor < n) {
    // Selects from the old cursor to the end: cursor 2 in a text of 6 characters gives {2, 4}.
    selection = {{cursor, n - cursor}};
  } else {
    selection.reset();
  }
  cursor = n;
}

void LineEditController::cancel_composition() {
  const auto taken = std::exchange(composition, std::nullopt);
  if (!taken) return;
  const std::uint64_t n = char_count(text);
  const std::uint64_t start = taken->first;
  // The number of characters to remove comes from the remembered string, so that string has to
  // match what was inserted.
  erase_chars(text, std::min(start, n), std::min(sat_add(start, char_count(taken->second)), n));
  cursor = start;
}

void LineEditController::update_composition(std::string_view composed) {
  std::uint64_t at;
  if (composition) {
    // A running composition is replaced in place: its old characters go and the new ones start at
    // the same index. The first update instead removes the selection, as ordinary typing would.
    at = composition->first;
    const std::uint64_t n = char_count(text);
    erase_chars(text, std::min(at, n), std::min(sat_add(at, char_count(composition->second)), n));
  } else {
    delete_selection();
    at = cursor;
  }
  const std::uint64_t n = char_count(text);
  // The start is where the characters really went, so a cancel finds them again.
  at = std::min(at, n);
  const std::uint64_t room = n >= max_chars ? 0 : max_chars - n;
  const std::string_view kept = first_chars(composed, room);
  text.insert(byte_at(text, at), kept);
  // Stores the shortened text and not the full input. Otherwise a full field would make the next
  // update or cancel erase characters that were never part of the composition.
  composition = {{at, std::string(kept)}};
  cursor = at + char_count(kept);
}

bool LineEditController::apply_edit(const FocusedInput& event, PlatformServices& platform) {
  if (const auto* t = std::get_if<TextInput>(&event)) {
    if (!t->selection) {  // committed text
      // Provisional text has to go before the final text is inserted, or both would remain.
      // Starting the composition already removed the selection, so one of the two steps is enough.
      if (composition) {
        cancel_composition();
      } else {
        delete_selection();
      }
      insert_text(t->text);
    } else if (t->text.empty()) {
      cancel_composition();
    } else {
      update_composition(t->text);
    }
    return true;
  }
  const auto* k = std::get_if<ShortcutInput>(&event);
  if (!k || k->released) return false;
  const Key key = key_from_code(k->key);
  // While composing, Escape drops the provisional text and other keys are left unused, so they
  // cannot move the cursor or edit around it.
  if (composition) {
    if (key != Key::Escape) return false;
    cancel_composition();
    return true;
  }
  const bool primary = k->command != 0;
  const bool shift = k->shift != 0;
  switch (key) {
    case Key::A:
      if (!primary) return false;
      select_all();
      return true;
    case Key::C:
      if (!primary) return false;
      if (auto s = selected_text()) platform.set_clipboard_text(*s);
      return true;
    case Key::V:
      if (!primary) return false;
      // The selection is replaced only if the clipboard supplies text; otherwise the field is
      // unchanged, though the key still counts as used.
      if (auto s = platform.clipboard_text()) {
        delete_selection();
        insert_text(*s);
      }
      return true;
    case Key::X:
      if (!primary) return false;
      // With nothing selected, neither the clipboard nor the text changes.
      if (auto s = selected_text()) {
        platform.set_clipboard_text(*s);
        delete_selection();
      }
      return true;
    case Key::Enter:
      // Enter is reported as used but changes nothing in the text.
      return true;
    case Key::Escape:
      selection.reset();
      return true;
    case Key::Backspace:
      // An existing selection is removed as a whole, and a single character goes only if there was
      // none.
      if (!delete_selection()) delete_backward();
      return true;
    case Key::Delete:
      if (!delete_selection()) delete_forward();
      return true;
    case Key::Home:
      move_to_start(shift);
      return true;
    case Key::End:
      move_to_end(shift);
      return true;
    case Key::Left:
      move_left(shift);
      return true;
    case Key::Right:
      move_right(shift);
      return true;
    default:
      return false;
  }
}

}  // namespace orvel
