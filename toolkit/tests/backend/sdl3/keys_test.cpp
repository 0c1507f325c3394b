/*
 * Runs a table of SDL scancodes through the two conversions to Key, one for incoming events and
 * one for stored codes, and checks the display name of the stored key.
 */
#include <gtest/gtest.h>

#include "toolkit/key.h"

namespace orvel {
namespace {

TEST(Keys, ScancodesMapToSupportedKeysOnly) {
  struct Case {
    std::uint32_t scancode;
    Key event_key;   // key_from_sdl_scancode
    // Kept apart from event_key because the conversions differ for one code: 230 gives LeftAlt as
    // an event but Unknown when stored.
    Key stored_key;  // key_from_code
    const char* name;
  };
  const Case cases[] = {
      {4, Key::A, Key::A, "A"},
      {29, Key::Z, Key::Z, "Z"},
      {30, Key::Digit1, Key::Digit1, "1"},
      {39, Key::Digit0, Key::Digit0, "0"},
      {40, Key::Enter, Key::Enter, "Enter"},
      {45, Key::Minus, Key::Minus, "-"},
      {46, Key::Unknown, Key::Unknown, ""},  // equals
      {49, Key::Unknown, Key::Unknown, ""},
      {56, Key::Unknown, Key::Unknown, ""},  // slash
      {73, Key::Unknown, Key::Unknown, ""},  // insert
      {76, Key::Delete, Key::Delete, "Delete"},
      {82, Key::Up, Key::Up, "Up"},
      {0, Key::Unknown, Key::Unknown, ""},
      {224, Key::LeftCtrl, Key::LeftCtrl, "Ctrl"},
      {226, Key::LeftAlt, Key::LeftAlt, "Alt"},
      {227, Key::Unknown, Key::Unknown, ""},  // left GUI
      {228, Key::RightCtrl, Key::RightCtrl, "Ctrl"},
      {229, Key::RightShift, Key::RightShift, "Shift"},
      {230, Key::LeftAlt, Key::Unknown, ""},  // right Alt folds onto left Alt for events only
      {231, Key::Unknown, Key::Unknown, ""},
      {1000, Key::Unknown, Key::Unknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scancode);
    EXPECT_EQ(key_from_sdl_scancode(c.scancode), c.event_key);
    EXPECT_EQ(key_from_code(c.scancode), c.stored_key);
    // The name comes from the stored key, so row 230 expects an empty text although its event key
    // has a name.
    EXPECT_EQ(keycode_name(c.stored_key), c.name);
  }
  // LeftBracket and Period have no row above, so their names are checked directly.
  EXPECT_EQ(keycode_name(Key::Unknown), "");
  EXPECT_EQ(keycode_name(Key::LeftBracket), "[");
  EXPECT_EQ(keycode_name(Key::Period), ".");
}

}  // namespace
}  // namespace orvel
