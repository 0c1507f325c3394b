#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "toolkit/key.h"

namespace orvel {

enum class PointerPhase : std::uint8_t { Down = 0, Drag = 1, Hover = 2, Up = 3 };
enum class PointerKind : std::uint8_t { Mouse = 0, Pen = 1, Touch = 2 };

// One input from the platform, in the toolkit's terms. Positions are logical pixels
// (points) from the window's top left.
struct InputEvent {
  struct Pointer {
    float x = 0, y = 0;
    float tilt_x = 0, tilt_y = 0;  // degrees
    float pressure = 0;            // 0..1
    float distance = 0;            // >= 0
    std::uint8_t index = 0;        // mouse button, pen tip (0) or eraser (1), touch slot
    PointerPhase phase = PointerPhase::Hover;
    PointerKind kind = PointerKind::Mouse;
    bool operator==(const Pointer&) const = default;
  };
  // A key or mouse button going down or up.
  struct Key {
    std::uint32_t key = 0;  // a Key for the keyboard, the button index for the mouse
    std::uint8_t device = 0;  // 0 mouse, 1 keyboard
    std::uint8_t state = 0;   // 0 pressed, 1 released
    bool operator==(const Key&) const = default;
  };
  struct Shortcut {
    ::orvel::Key key = ::orvel::Key::Unknown;
    bool released = false;
    bool shift = false;
    bool command = false;  // Ctrl or Command
    bool alt = false;
    bool operator==(const Shortcut&) const = default;
  };
  enum class TextKind : std::uint8_t { Commit, Composition };
  struct Text {
    TextKind kind = TextKind::Commit;
    std::string text;
    std::int32_t start = 0;   // Composition only: the selection within text
    std::int32_t length = 0;
    bool operator==(const Text&) const = default;
  };
  // A scroll at a position. Kind 0 is a wheel step; 1 (pan) and 2 (magnify) are trackpad
  // gestures, offered first to the widgets that take positioned gestures.
  struct Wheel {
    std::uint32_t delta_kind = 0;  // 0 wheel, 1 pan, 2 magnify
    float delta_x = 0, delta_y = 0;
    float x = 0, y = 0;
    PointerKind kind = PointerKind::Mouse;  // the device that scrolled
    bool operator==(const Wheel&) const = default;
  };

  std::variant<Pointer, Key, Shortcut, Text, Wheel> value;

  template <class T>
  InputEvent(T v) : value(std::move(v)) {}
  bool operator==(const InputEvent&) const = default;
};

// A readable one-line form, for logs and test failures.
std::string describe(const InputEvent& event);

}  // namespace orvel
