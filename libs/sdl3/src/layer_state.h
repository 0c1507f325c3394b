#pragma once

// State shared by the layer's translation units.

#include <SDL.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "sdl3/sdl3.h"
#include "sdl3/testing.h"

namespace orvel::sdl3 {

struct Window {
  SDL_Window* sdl = nullptr;
  PropertiesID props = 0;
  std::uint64_t generation = 0;  // video generation the window belongs to
  bool has_input_area = false;
  Rect input_area;
  int input_cursor = 0;
};

struct Cursor {
  SDL_Cursor* sdl = nullptr;
  std::uint64_t generation = 0;
};

namespace detail {

struct Overrides {
  std::optional<SystemTheme> theme;
  std::optional<float> display_scale;
  std::optional<std::pair<int, int>> pixel_size;
  std::optional<Rect> usable_bounds;
  std::optional<std::uint32_t> mouse_buttons;
  bool keyboard_overridden = false;
  std::array<bool, SDL_NUM_SCANCODES> keys{};
  bool suppress_message_boxes = false;
  std::optional<testing::MessageBoxRecord> last_message_box;
};

std::mutex& overrides_mutex();
Overrides& overrides();

// Counts video shutdowns, so windows and cursors of an earlier video session are never
// handed back to SDL2 (which freed them with that session).
std::uint64_t video_generation();
void bump_video_generation();

// Fills the window's native-handle properties from the window-manager information.
void publish_native_handles(Window& window);

// Under X11: notes a window that is gone instead of letting Xlib end the process, and passes
// over a focus request on a window another program unmapped. The handler is installed before
// the video subsystem starts, so that the one SDL puts back when it shuts down is ours; it acts
// only from the showing of the first window on (watch_) and until then passes every error on.
// take_ reports and clears the note.
void install_x11_error_handler();
void watch_x11_window_loss();
bool take_x11_window_loss();

}  // namespace detail
}  // namespace orvel::sdl3
