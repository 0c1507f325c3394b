#pragma once

// How the platform (the window and its event loop) and the application reach each other.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "filesys/persistent_file.h"
#include "toolkit/gpu_context.h"
#include "toolkit/input_event.h"

namespace orvel {

// An input rectangle in 1/256 logical pixel.
struct TextInputRect {
  std::int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  friend bool operator==(const TextInputRect&, const TextInputRect&) = default;
};

// Cursor indices of set_cursor.
enum class CursorIcon : std::uint8_t {
  Default = 0,
  Pointer = 1,
  Text = 2,
  Crosshair = 3,
  EwResize = 4,
  NsResize = 5,
  NotAllowed = 6,
};

// What the driver and the widgets may ask of the window. Main thread only.
class PlatformServices {
 public:
  virtual ~PlatformServices() = default;
  // A new reference to the GPU context slot.
  virtual GpuContextSlot gpu_context() = 0;
  virtual void start_text_input(std::optional<TextInputRect> area) = 0;
  virtual void stop_text_input() = 0;
  virtual bool is_text_input_active() = 0;
  // Indices of 7 or more are ignored.
  virtual void set_cursor(std::uint8_t cursor) = 0;
  // A title containing a NUL byte is ignored.
  virtual void set_window_title(std::string_view title) = 0;
  virtual void reserved() = 0;
  // None when the clipboard holds no text or an empty one; invalid UTF-8 becomes U+FFFD.
  virtual std::optional<std::string> clipboard_text() = 0;
  // False for a text containing a NUL byte.
  virtual bool set_clipboard_text(std::string_view text) = 0;
  virtual bool has_clipboard_text() = 0;
  // The platform renders a frame at the end of this iteration.
  virtual void request_redraw() = 0;
  // The main loop ends successfully after this iteration.
  virtual void request_exit() = 0;
};

// What the platform drives each frame: the application driver. Main thread only.
class PlatformApplication {
 public:
  virtual ~PlatformApplication() = default;
  virtual bool is_dark_theme() = 0;
  // Window size in 1/256 logical pixel, and device pixels per logical pixel.
  virtual void set_display_scale(std::uint32_t width, std::uint32_t height, float scale) = 0;
  virtual void update_frame(PlatformServices& services) = 0;
  virtual void handle_input_event(const InputEvent& event, PlatformServices& services) = 0;
  virtual void request_quit() = 0;
  virtual bool should_quit() = 0;
  virtual void open_file(PersistentFile file) = 0;
  // Called with the GPU context slot held exclusively.
  virtual void render_frame(GpuResources& gpu) = 0;
  virtual void release_gpu_resources() = 0;
  virtual void create_gpu_resources(GpuResources& gpu, GpuFrameContext& frame) = 0;
  // The platform has just made the window's GPU device, before any frame on it: work that needs
  // only the device may be done here. Nothing by default.
  virtual void device_created(GpuResources& /*gpu*/) {}
  // False when the last frame changed nothing and nothing animates: the loop may then wait
  // for input instead of running paced frames.
  virtual bool wants_frames() { return true; }
};

// Whether keys and buttons are held, for code that is not handed input events (tools,
// camera controls). Main thread only.
enum class InputKind : std::uint8_t { Keyboard, Mouse };
struct InputId {
  InputKind kind = InputKind::Keyboard;
  std::uint32_t value = 0;  // scancode, or mouse button index (0 left, 1 right, 2 middle)
};

class InputStateQuery {
 public:
  virtual ~InputStateQuery() = default;
  virtual bool is_pressed(InputId input) const = 0;
  virtual bool shift_held() const = 0;
  virtual bool alt_held() const = 0;
  virtual bool ctrl_held() const = 0;
};

// The process-wide query; stops the program with "Platform input state not initialized"
// before the platform has filled it.
const InputStateQuery& input_state_query();
// Fills the process-wide query unless it is already filled.
void fill_input_state_query(std::shared_ptr<const InputStateQuery> query);

}  // namespace orvel
