#pragma once

// Test controls of the SDL3 layer: answers that no SDL2 call can produce on demand (theme,
// display scale, held keys and buttons) and an observable, non-blocking message box.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "sdl3/sdl3.h"

namespace orvel::sdl3::testing {

// nullopt restores the platform's own answer.
void OverrideSystemTheme(std::optional<SystemTheme> theme);
void OverrideDisplayScale(std::optional<float> scale);
// The size GetWindowSizeInPixels reports for every window.
void OverrideWindowPixelSize(std::optional<std::pair<int, int>> size);
// The area GetWindowDisplayUsableBounds reports for every window.
void OverrideDisplayUsableBounds(std::optional<Rect> bounds);
void OverrideMouseButtons(std::optional<std::uint32_t> mask);
// Once a key is overridden, GetKeyboardState answers from the override table only.
void OverrideKeyDown(std::uint32_t scancode, bool down);
void ClearOverrides();

// While suppressed, ShowSimpleMessageBox records its request and shows nothing.
void SuppressMessageBoxes(bool suppress);
struct MessageBoxRecord {
  std::uint32_t flags = 0;
  std::string title;
  std::string message;
};
// The last request ShowSimpleMessageBox received, shown or not.
std::optional<MessageBoxRecord> LastMessageBox();
void ClearLastMessageBox();

}  // namespace orvel::sdl3::testing
