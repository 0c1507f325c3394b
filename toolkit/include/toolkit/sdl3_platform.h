#pragma once

// The SDL3 platform object: the window, its GPU context slot and the application driver,
// and the translation of platform events into toolkit input. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "filesys/persistent_file.h"
#include "toolkit/gpu_context.h"
#include "toolkit/input_event.h"
#include "toolkit/platform.h"

namespace orvel {

namespace sdl3 {
struct Cursor;
struct Event;
}  // namespace sdl3

// The window context: exists while the window does, and is what the application sees of
// the platform (PlatformServices).
class WindowContext final : public PlatformServices {
 public:
  struct CursorEntry {
    std::uint32_t system_cursor = 0;
    sdl3::Cursor* cursor = nullptr;  // created on first use
  };

  WindowContext(std::shared_ptr<void> sdl, std::shared_ptr<void> video,
                std::shared_ptr<sdl3::Window> window, GpuContextSlot gpu);
  WindowContext(const WindowContext&) = delete;
  WindowContext& operator=(const WindowContext&) = delete;
  ~WindowContext() override;

  GpuContextSlot gpu_context() override;
  void start_text_input(std::optional<TextInputRect> area) override;
  void stop_text_input() override;
  bool is_text_input_active() override;
  void set_cursor(std::uint8_t cursor) override;
  void set_window_title(std::string_view title) override;
  void reserved() override {}
  std::optional<std::string> clipboard_text() override;
  bool set_clipboard_text(std::string_view text) override;
  bool has_clipboard_text() override;
  void request_redraw() override { redraw_requested = true; }
  void request_exit() override { exit_requested = true; }

  sdl3::Window* window() const { return window_.get(); }

  std::array<CursorEntry, 7> cursors;
  GpuContextSlot gpu;
  bool redraw_requested = false;
  bool exit_requested = false;
  std::uint8_t applied_appearance = 2;  // 0 light, 1 dark, 2 nothing applied yet
  std::uint8_t current_cursor = 0;
  // How often a native appearance was set (the desktop here has no per-window appearance).
  std::uint32_t appearance_changes = 0;
  // The title last given to the window and how often it was set: a title is a round trip to
  // the window system, so an unchanged one is not set again.
  std::optional<std::string> shown_title;
  std::uint32_t title_changes = 0;

 private:
  std::shared_ptr<void> sdl_;
  std::shared_ptr<void> video_;
  std::shared_ptr<sdl3::Window> window_;
};

// The text input area for an input rectangle in 1/256 logical pixel.
struct TextInputArea {
  int x = 0, y = 0, w = 0, h = 0;
};
TextInputArea text_input_area(const TextInputRect& rect);

// Keyboard, mouse, pen and touch state kept between platform events. All zero at start.
struct PlatformInputState {
  struct FingerSlot {
    bool used = false;
    std::uint64_t finger_id = 0;
  };
  std::array<FingerSlot, 10> finger_slots{};
  std::optional<std::uint32_t> pen;  // the followed pen
  float pen_x = 0, pen_y = 0, pen_tilt_x = 0, pen_tilt_y = 0;
  float pen_pressure = 0, pen_distance = 0, pen_rotation = 0;
  bool pen_down = false;
  bool pen_suspended = false;  // while the window lacks the keyboard focus
  bool pressure_seen = false;
  std::uint8_t pen_eraser = 0;
  std::uint8_t virtual_buttons = 0;   // held on the pen's behalf (bit 0 left, 1 right, 2 middle)
  std::uint8_t physical_buttons = 0;  // held on the mouse itself
  float window_width = 0, window_height = 0;  // points
};

class SDL3Application {
 public:
  SDL3Application(std::string title, std::unique_ptr<PlatformApplication> app,
                  GpuContextHooks gpu_hooks);

  // Sets the hints, starts SDL and video, opens the window and its GPU context, then
  // reports the size and runs the first frame. On failure prints "Failed to initialize SDL3
  // platform: <text>" to standard error, then shows the text in an error box where a user
  // can answer one, and fails with the text.
  Result<void, std::string> create();
  // Re-reads the window's scale and sizes and passes them to the driver and the GPU.
  void handle_resize();
  // Creates the GPU context when the slot is empty; silent on failure (retried later).
  void try_create_gpu_resources();
  // One main-loop iteration after the window exists (the pending file, the frame, the
  // appearance, the quit test, the rendering and the exit request).
  int iterate();
  // Translates one platform event; returns the main loop's result code.
  int handle_event(const sdl3::Event& event);
  // Ends everything the pen holds: its contact and the buttons held on its behalf.
  void release_pen_buttons();

  PlatformInputState input;
  std::unique_ptr<WindowContext> window;
  std::optional<PersistentFile> pending_file;
  std::string title;
  std::unique_ptr<PlatformApplication> app;
  bool quit_sent = false;
  // The last iteration drew nothing and the application wants no frames: the loop may
  // wait for the next event.
  bool idle = false;
  // Frames rendered to the window so far.
  std::uint64_t frames_drawn = 0;
  GpuContextHooks gpu_hooks;

 private:
  void deliver(const InputEvent& event);
  void run_frame_update();
  void render_if_requested();
  int after_event();
  void handle_keyboard(const sdl3::Event& event);
  void handle_mouse(const sdl3::Event& event);
  void handle_touch(const sdl3::Event& event);
  void handle_pen(const sdl3::Event& event);
  void set_virtual_button(std::uint8_t button, bool pressed);
  std::optional<std::size_t> allocate_finger_slot(std::uint64_t finger_id);
  void read_system_theme();
};

// Sets the window's light or dark appearance once per change.
void apply_window_appearance(WindowContext& context, bool dark);

// The error box's text broken at spaces into lines of at most `width` characters (longer
// words are cut), so that a long error stays on the screen.
std::string wrap_error_box_text(std::string_view text, std::size_t width = 72);

// 1 while the system appearance is dark or has never been reported light.
std::uint8_t system_dark();

}  // namespace orvel
