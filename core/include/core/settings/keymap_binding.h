#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvel::settings {

// Names of key codes (SDL scancodes) as binding texts show them. The platform layer owns
// the key table; the application hands in keycode_name(key_from_code(code)) (toolkit/key.h). It returns "" for a code that is no supported
// key (the text then says "Unknown"). Must be pure and safe for any 32-bit code.
using KeyCodeName = std::string_view (*)(std::uint32_t code);

// Mouse inputs a single binding can name, by index.
enum class MouseButton : std::uint32_t { Left = 0, Right = 1, Middle = 2, ScrollUp = 3, ScrollDown = 4 };

// The name of a mouse button index in binding texts, or nothing above ScrollDown.
std::optional<std::string_view> mouse_button_name(std::uint32_t index);

// The key code a binding text names ("A", "1", "Tab", "Ctrl", ...), exact and
// case-sensitive, without trimming; nothing for any other text. Safe on any input.
std::optional<std::uint32_t> key_from_name(std::string_view name);

// Which input triggers one keymap entry.
struct KeymapBinding {
  // Not bound to any input.
  struct Disabled {
    friend bool operator==(const Disabled&, const Disabled&) = default;
  };
  // A key pressed with exactly these modifiers (none set is a plain key).
  struct Combination {
    std::uint32_t key = 0;  // SDL scancode
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    friend bool operator==(const Combination&, const Combination&) = default;
  };
  // One input on its own: a key (is_key) or a mouse button index.
  struct Single {
    std::uint32_t code = 0;
    bool is_key = false;
    friend bool operator==(const Single&, const Single&) = default;
  };

  std::variant<Disabled, Combination, Single> value;

  static KeymapBinding disabled() { return {Disabled{}}; }
  static KeymapBinding combination(std::uint32_t key, bool shift, bool ctrl, bool alt) {
    return {Combination{key, shift, ctrl, alt}};
  }
  static KeymapBinding single_key(std::uint32_t key) { return {Single{key, true}}; }
  static KeymapBinding mouse(MouseButton button) {
    return {Single{static_cast<std::uint32_t>(button), false}};
  }

  // Reads a binding text ("Ctrl+Shift+S", "Key:Tab", "Mouse:Left", "Disabled"); white
  // space around parts and loose separators after "Key"/"Mouse" are accepted. Nothing when
  // the text is not a binding. Safe on untrusted input.
  static std::optional<KeymapBinding> parse(std::string_view text);

  // The canonical text of the binding; a key without a name or a mouse index above 4 is
  // written "Unknown" (such a text does not read back).
  std::string to_text(KeyCodeName key_name) const;

  friend bool operator==(const KeymapBinding&, const KeymapBinding&) = default;
};

}  // namespace orvel::settings
