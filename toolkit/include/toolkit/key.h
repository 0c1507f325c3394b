#pragma once

#include <cstdint>
#include <string_view>

namespace orvel {

// A keyboard key as the toolkit knows it: the USB HID usage (SDL scancode) of the keys the
// widgets and shortcuts use. Every other key is Unknown.
enum class Key : std::uint32_t {
  Unknown = 3,
  A = 4, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit1 = 30, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Enter = 40,
  Escape = 41,
  Backspace = 42,
  Tab = 43,
  Space = 44,
  Minus = 45,
  LeftBracket = 47,
  RightBracket = 48,
  Comma = 54,
  Period = 55,
  Home = 74,
  Delete = 76,
  End = 77,
  Right = 79,
  Left = 80,
  Down = 81,
  Up = 82,
  LeftCtrl = 224,
  LeftShift = 225,
  LeftAlt = 226,
  RightCtrl = 228,
  RightShift = 229,
};

// The code itself when it is a supported key, else Unknown. For stored key codes.
Key key_from_code(std::uint32_t code);
// As key_from_code, except that Right Alt (230) folds onto LeftAlt. For key events.
Key key_from_sdl_scancode(std::uint32_t scancode);
// The key's display name ("A", "Enter", "Ctrl", ...); "" for Unknown.
std::string_view keycode_name(Key key);

}  // namespace orvel
