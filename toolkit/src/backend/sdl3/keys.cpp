/*
 * Maps key codes to Key values and to names through one table built at compile time. A code counts
 * as supported when its entry has a name, so adding a name is what makes key_from_code accept a
 * code. SDL scancodes use the same table once right Alt has been folded into left Alt.
 */
#include <array>
#include <string_view>

#include "toolkit/key.h"

namespace orvel {
namespace {

// One past the table's last index, 229, so without its own case in key_from_sdl_scancode this key
// would come out as Unknown.
constexpr std::uint32_t kRightAlt = 230;

// Names by key code; an empty name marks a code the toolkit does not support.
constexpr std::array<std::string_view, 230> kNames = [] {
  std::array<std::string_view, 230> names{};
  constexpr std::string_view letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                          "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                          "S", "T", "U", "V", "W", "X", "Y", "Z"};
  // Codes 4 to 29 are the letters: C has index 2, so its code is 6.
  for (std::size_t i = 0; i < 26; ++i) names[4 + i] = letters[i];
  constexpr std::string_view digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  // The digit 0 comes last, as on the keyboard: code 30 is 1 and code 39 is 0.
  for (std::size_t i = 0; i < 10; ++i) names[30 + i] = digits[i];
  names[40] = "Enter";
  names[41] = "Escape";
  names[42] = "Backspace";
  names[43] = "Tab";
  names[44] = "Space";
  names[45] = "-";
  names[47] = "[";
  names[48] = "]";
  names[54] = ",";
  names[55] = ".";
  names[74] = "Home";
  names[76] = "Delete";
  names[77] = "End";
  names[79] = "Right";
  names[80] = "Left";
  names[81] = "Down";
  names[82] = "Up";
  names[224] = "Ctrl";
  names[225] = "Shift";
  names[226] = "Alt";
  names[228] = "Ctrl";
  names[229] = "Shift";
  return names;
}();

}  // namespace

Key key_from_code(std::uint32_t code) {
  if (code < kNames.size() && !kNames[code].empty()) return static_cast<Key>(code);
  return Key::Unknown;
}

Key key_from_sdl_scancode(std::uint32_t scancode) {
  if (scancode == kRightAlt) return Key::LeftAlt;
  return key_from_code(scancode);
}

// Empty for an unsupported code; the views point at string literals and stay valid.
std::string_view keycode_name(Key key) {
  const auto code = static_cast<std::uint32_t>(key);
  return code < kNames.size() ? kNames[code] : std::string_view();
}

}  // namespace orvel
