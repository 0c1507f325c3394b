/*
 * Wraps SDL2 windows, cursors, text input, clipboard, message boxes and input state in the layer's
 * own handles. Windows and cursors carry the video generation they were created in, and calls that
 * would hand one to SDL2 first compare it with the current generation, so a handle from an earlier
 * video session is refused, yet can still be destroyed. Several queries look at a mutex-guarded
 * set of overrides before or after asking SDL2; the functions in the testing namespace fill it.
 * Creating a window or a system cursor needs the video subsystem to be running already.
 */
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>

#include "layer_state.h"
#include "sdl3/sdl3.h"
#include "sdl3/testing.h"

namespace orvel::sdl3 {

namespace detail {
// Allocated once and not deleted, so code that runs during static destruction can still lock it.
std::mutex& overrides_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// The reference is unguarded by itself: hold overrides_mutex() for as long as it is used.
Overrides& overrides() {
  static Overrides* o = new Overrides;
  return *o;
}
}  // namespace detail

namespace {

// A window of an earlier video session was freed by SDL2 with that session.
SDL_Window* live(Window* window) {
  // A window made in generation 1 stays refused after Quit() raises the number to 2, even when
  // video is started again. The counter starts at 1 and a Window's field at 0, so a Window that
  // was not stamped does not match either.
  if (!window || window->generation != detail::video_generation()) return nullptr;
  // QuitSubSystem raises the generation only after SDL2 has stopped video, so for a moment the
  // numbers still match while the window is already freed.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
  return window->sdl;
}

bool fail_no_window() {
  SDL_SetError("Invalid window");
  return false;
}

}  // namespace

// Settings come from the property set, and what is absent there falls back to a centred position,
// a size of 0 by 0 and no flags. The caller keeps ownership of props and gets a Window to be
// released with DestroyWindow.
Window* CreateWindowWithProperties(PropertiesID props) {
  const std::string title = GetStringProperty(props, PROP_WINDOW_CREATE_TITLE_STRING, "");
  const auto x = static_cast<int>(GetNumberProperty(props, PROP_WINDOW_CREATE_X_NUMBER, WINDOWPOS_CENTERED));
  const auto y = static_cast<int>(GetNumberProperty(props, PROP_WINDOW_CREATE_Y_NUMBER, WINDOWPOS_CENTERED));
  const auto w = static_cast<int>(GetNumberProperty(props, PROP_WINDOW_CREATE_WIDTH_NUMBER, 0));
  const auto h = static_cast<int>(GetNumberProperty(props, PROP_WINDOW_CREATE_HEIGHT_NUMBER, 0));
  const auto flags = static_cast<std::uint64_t>(GetNumberProperty(props, PROP_WINDOW_CREATE_FLAGS_NUMBER, 0));

  Uint32 sdl_flags = 0;
  // Flags are translated one by one, since the two sets of bits are separate definitions; flags
  // not named here have no effect.
  if (flags & WINDOW_HIDDEN) sdl_flags |= SDL_WINDOW_HIDDEN;
  if (flags & WINDOW_RESIZABLE) sdl_flags |= SDL_WINDOW_RESIZABLE;
  if (flags & WINDOW_HIGH_PIXEL_DENSITY) sdl_flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  // SDL2 would start the video subsystem by itself on window creation, which would bypass
  // InitSubSystem with its thread check and its refusal of display-less drivers.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    SDL_SetError("Video subsystem has not been initialized");
    return nullptr;
  }
  SDL_Window* sdl = SDL_CreateWindow(title.c_str(), x, y, w, h, sdl_flags);
  if (!sdl) return nullptr;
  auto* window = new Window;
  window->sdl = sdl;
  // A fresh set, not the one passed in, so the caller may destroy the creation properties
  // afterwards.
  window->props = CreateProperties();
  window->generation = detail::video_generation();
  // Must follow the assignments of sdl and props: it queries the first and writes into the second.
  detail::publish_native_handles(*window);
  return window;
}

void DestroyWindow(Window* window) {
  if (!window) return;
  // Only a live window goes back to SDL2. The property set and the Window itself belong to this
  // layer and are released in either case.
  if (SDL_Window* sdl = live(window)) SDL_DestroyWindow(sdl);
  DestroyProperties(window->props);
  delete window;
}

PropertiesID GetWindowProperties(Window* window) { return window ? window->props : 0; }

// SDL2's setter returns nothing, so true here, as in the size and position setters below, means
// that the window was live, not that the window manager honoured the request.
bool SetWindowMinimumSize(Window* window, int min_w, int min_h) {
  SDL_Window* sdl = live(window);
  if (!sdl) return fail_no_window();
  SDL_SetWindowMinimumSize(sdl, min_w, min_h);
  return true;
}
bool SetWindowSize(Window* window, int w, int h) {
  SDL_Window* sdl = live(window);
  if (!sdl) return fail_no_window();
  SDL_SetWindowSize(sdl, w, h);
  return true;
}
bool SetWindowPosition(Window* window, int x, int y) {
  SDL_Window* sdl = live(window);
  if (!sdl) return fail_no_window();
  SDL_SetWindowPosition(sdl, x, y);
  return true;
}
// Either pointer may be null. On failure the outputs stay untouched, unlike in GetWindowSize,
// which writes zeros.
bool GetWindowPosition(Window* window, int* x, int* y) {
  SDL_Window* sdl = live(window);
  if (!sdl) return fail_no_window();
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(sdl, &wx, &wy);
  if (x) *x = wx;
  if (y) *y = wy;
  return true;
}
bool GetWindowDisplayUsableBounds(Window* window, Rect* rect) {
  SDL_Window* sdl = live(window);
  if (!sdl || !rect) return fail_no_window();
  {
    // Looked at only after the window check, so an override does not make a dead window succeed.
    std::lock_guard<std::mutex> lock(detail::overrides_mutex());
    if (detail::overrides().usable_bounds) {
      *rect = *detail::overrides().usable_bounds;
      return true;
    }
  }
  int display = SDL_GetWindowDisplayIndex(sdl);
  // SDL2 could not tell which display the window is on; the first one stands in.
  if (display < 0) display = 0;
  SDL_Rect bounds;
  if (SDL_GetDisplayUsableBounds(display, &bounds) != 0) return false;
  *rect = Rect{bounds.x, bounds.y, bounds.w, bounds.h};
  return true;
}
bool ShowWindow(Window* window) {
  SDL_Window* sdl = live(window);
  if (!sdl) return fail_no_window();
  // From here on a window destroyed by another program is a close request. Not earlier:
  // while a GPU surface is being made on it, going on after the error crashes the driver.
  // Not later either: showing asks for the focus, and another program may destroy the window
  // between its map and that request, whose error can be read before SDL_ShowWindow returns.
  if (GetCurrentVideoDriver() == "x11") detail::watch_x11_window_loss();
  SDL_ShowWindow(sdl);
  return true;
}
bool RaiseWindow(Window* window) {
  SDL_Window* sdl = live(window);
  if (!sdl) return fail_no_window();
  SDL_RaiseWindow(sdl);
  return true;
}
bool SetWindowTitle(Window* window, const char* title) {
  SDL_Window* sdl = live(window);
  if (!sdl || !title) return fail_no_window();
  SDL_SetWindowTitle(sdl, title);
  return true;
}
// The outputs are written even on failure, as zeros. GetWindowDisplayScale relies on that to
// recognise a window that is not live.
bool GetWindowSize(Window* window, int* w, int* h) {
  int lw = 0, lh = 0;
  SDL_Window* sdl = live(window);
  if (sdl) SDL_GetWindowSize(sdl, &lw, &lh);
  if (w) *w = lw;
  if (h) *h = lh;
  return sdl ? true : fail_no_window();
}
bool GetWindowSizeInPixels(Window* window, int* w, int* h) {
  int lw = 0, lh = 0;
  SDL_Window* sdl = live(window);
  if (sdl) SDL_GetWindowSizeInPixels(sdl, &lw, &lh);
  {
    std::lock_guard<std::mutex> lock(detail::overrides_mutex());
    // The override replaces the size of a live window only; for any other the result stays 0 by 0.
    if (sdl && detail::overrides().pixel_size) std::tie(lw, lh) = *detail::overrides().pixel_size;
  }
  if (w) *w = lw;
  if (h) *h = lh;
  return sdl ? true : fail_no_window();
}

// The scale is pixel width over window width: 800 units shown with 1600 pixels give 2.0. A
// pixel-size override therefore changes the scale too, unless a scale override is set, which wins
// and applies even to a null window.
float GetWindowDisplayScale(Window* window) {
  {
    // The inner block releases the lock before GetWindowSizeInPixels takes the same mutex, which
    // is not recursive; holding it further would deadlock.
    std::lock_guard<std::mutex> lock(detail::overrides_mutex());
    if (detail::overrides().display_scale) return *detail::overrides().display_scale;
  }
  int points = 0, pixels = 0;
  GetWindowSize(window, &points, nullptr);
  GetWindowSizeInPixels(window, &pixels, nullptr);
  if (points <= 0) return 0.0f;
  return static_cast<float>(pixels) / static_cast<float>(points);
}

// SDL2 is not asked: without an override the answer is the unknown theme.
SystemTheme GetSystemTheme() {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  return detail::overrides().theme.value_or(SYSTEM_THEME_UNKNOWN);
}

bool ShowSimpleMessageBox(std::uint32_t flags, const char* title, const char* message,
                          Window* parent) {
  {
    // The request is recorded before anything can refuse it, so LastMessageBox() also reports
    // boxes that were not shown. The lock ends with this block because the box below waits for the
    // user.
    std::lock_guard<std::mutex> lock(detail::overrides_mutex());
    detail::overrides().last_message_box =
        testing::MessageBoxRecord{flags, title ? title : "", message ? message : ""};
    // This refusal sets no error text, unlike the two below.
    if (detail::overrides().suppress_message_boxes) return false;
  }
  // Without a real display SDL2 would open its own connection, and under a bare X server
  // the box waits forever for a click: show it only on a running desktop video driver.
  const std::string driver = GetCurrentVideoDriver();
  if (driver != "x11" && driver != "wayland") {
    SDL_SetError("No display to show a message box on");
    return false;
  }
  // A display is not a user: under a virtual server (Xvfb, a CI runner) nobody can answer,
  // and SDL2's box would wait in its helper for ever. Only a desktop session sets these.
  auto set = [](const char* name) {
    // A variable that is set but empty counts as not set.
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (!set("XDG_CURRENT_DESKTOP") && !set("XDG_SESSION_DESKTOP") && !set("DESKTOP_SESSION")) {
    SDL_SetError("No desktop session to answer a message box");
    return false;
  }
  Uint32 sdl_flags = (flags & MESSAGEBOX_ERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  // A null parent, or one from an earlier video session, leaves the box without a parent instead
  // of failing the call.
  return SDL_ShowSimpleMessageBox(sdl_flags, title, message, live(parent)) == 0;
}

// SDL2 has one text-input state for the whole program. The window is only checked, so starting
// input for one window makes TextInputActive true for every other live one.
bool StartTextInput(Window* window) {
  if (!live(window)) return fail_no_window();
  SDL_StartTextInput();
  return true;
}
bool StopTextInput(Window* window) {
  if (!live(window)) return fail_no_window();
  SDL_StopTextInput();
  return true;
}
bool TextInputActive(Window* window) {
  if (!live(window)) return false;
  return SDL_IsTextInputActive() == SDL_TRUE;
}
// SDL2 receives only the rectangle. The cursor offset is kept in the Window, together with a copy
// of the rectangle, for GetTextInputArea to return.
bool SetTextInputArea(Window* window, const Rect* rect, int cursor) {
  if (!live(window)) return fail_no_window();
  window->has_input_area = rect != nullptr;
  window->input_area = rect ? *rect : Rect{};
  window->input_cursor = cursor;
  if (rect) {
    SDL_Rect r{rect->x, rect->y, rect->w, rect->h};
    SDL_SetTextInputRect(&r);
  } else {
    SDL_SetTextInputRect(nullptr);
  }
  return true;
}
// Reads the Window's own copy and not SDL2, so it needs a non-null window but no running video
// subsystem.
bool GetTextInputArea(Window* window, Rect* rect, int* cursor) {
  if (!window) return fail_no_window();
  if (rect) *rect = window->input_area;
  if (cursor) *cursor = window->input_cursor;
  return true;
}

// An id outside the table fails before SDL2 is asked. The result belongs to the caller and is
// released with DestroyCursor.
Cursor* CreateSystemCursor(SystemCursor id) {
  SDL_SystemCursor sdl_id;
  switch (id) {
    case SYSTEM_CURSOR_DEFAULT: sdl_id = SDL_SYSTEM_CURSOR_ARROW; break;
    case SYSTEM_CURSOR_TEXT: sdl_id = SDL_SYSTEM_CURSOR_IBEAM; break;
    case SYSTEM_CURSOR_WAIT: sdl_id = SDL_SYSTEM_CURSOR_WAIT; break;
    case SYSTEM_CURSOR_CROSSHAIR: sdl_id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case SYSTEM_CURSOR_PROGRESS: sdl_id = SDL_SYSTEM_CURSOR_WAITARROW; break;
    case SYSTEM_CURSOR_NWSE_RESIZE: sdl_id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    case SYSTEM_CURSOR_NESW_RESIZE: sdl_id = SDL_SYSTEM_CURSOR_SIZENESW; break;
    case SYSTEM_CURSOR_EW_RESIZE: sdl_id = SDL_SYSTEM_CURSOR_SIZEWE; break;
    case SYSTEM_CURSOR_NS_RESIZE: sdl_id = SDL_SYSTEM_CURSOR_SIZENS; break;
    case SYSTEM_CURSOR_MOVE: sdl_id = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case SYSTEM_CURSOR_NOT_ALLOWED: sdl_id = SDL_SYSTEM_CURSOR_NO; break;
    case SYSTEM_CURSOR_POINTER: sdl_id = SDL_SYSTEM_CURSOR_HAND; break;
    default: SDL_SetError("Unknown system cursor"); return nullptr;
  }
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    SDL_SetError("Video subsystem has not been initialized");
    return nullptr;
  }
  SDL_Cursor* sdl = SDL_CreateSystemCursor(sdl_id);
  if (!sdl) return nullptr;
  // The stamp lets SetCursor and DestroyCursor recognise a cursor that SDL2 freed along with its
  // video session.
  return new Cursor{sdl, detail::video_generation()};
}

bool SetCursor(Cursor* cursor) {
  if (!cursor || cursor->generation != detail::video_generation() ||
      SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    SDL_SetError("Invalid cursor");
    return false;
  }
  SDL_SetCursor(cursor->sdl);
  return true;
}

void DestroyCursor(Cursor* cursor) {
  if (!cursor) return;
  // A cursor of an earlier session is already gone in SDL2, and freeing it again would be a double
  // free; then only the wrapper is deleted.
  if (cursor->generation == detail::video_generation() && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    SDL_FreeCursor(cursor->sdl);
  }
  delete cursor;
}

// The text is allocated by SDL2, so the caller must release it with Free, not with delete.
char* GetClipboardText() { return SDL_GetClipboardText(); }
bool SetClipboardText(const char* text) { return SDL_SetClipboardText(text) == 0; }
bool HasClipboardText() { return SDL_HasClipboardText() == SDL_TRUE; }
void Free(void* memory) { SDL_free(memory); }

// Returns a snapshot in one static array, unlike SDL2's own pointer, whose contents follow later
// events. Call it again for newer state; that call overwrites what earlier callers still point at.
const bool* GetKeyboardState(int* numkeys) {
  static bool state[SDL_NUM_SCANCODES];
  {
    std::lock_guard<std::mutex> lock(detail::overrides_mutex());
    // Once one key is overridden the real keyboard is ignored entirely, and keys not set by a test
    // read as up.
    if (detail::overrides().keyboard_overridden) {
      std::copy(detail::overrides().keys.begin(), detail::overrides().keys.end(), state);
      if (numkeys) *numkeys = SDL_NUM_SCANCODES;
      return state;
    }
  }
  int n = 0;
  const Uint8* sdl = SDL_GetKeyboardState(&n);
  if (!sdl) {
    if (numkeys) *numkeys = 0;
    return nullptr;
  }
  // Keeps the copy within the static array should SDL2 report more keys than it has entries.
  n = std::min(n, static_cast<int>(SDL_NUM_SCANCODES));
  for (int i = 0; i < n; ++i) state[i] = sdl[i] != 0;
  if (numkeys) *numkeys = n;
  return state;
}

// An override replaces the buttons only; the position still comes from SDL2.
std::uint32_t GetMouseState(float* x, float* y) {
  int ix = 0, iy = 0;
  const Uint32 sdl = SDL_GetMouseState(&ix, &iy);
  if (x) *x = static_cast<float>(ix);
  if (y) *y = static_cast<float>(iy);
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  if (detail::overrides().mouse_buttons) return *detail::overrides().mouse_buttons;
  std::uint32_t mask = 0;
  // Rebuilt bit by bit, so buttons beyond these three are dropped: left held with an extra button
  // reports just BUTTON_LMASK.
  if (sdl & SDL_BUTTON_LMASK) mask |= BUTTON_LMASK;
  if (sdl & SDL_BUTTON_MMASK) mask |= BUTTON_MMASK;
  if (sdl & SDL_BUTTON_RMASK) mask |= BUTTON_RMASK;
  return mask;
}

namespace testing {

// An empty optional lifts the override, here and in the four setters that follow.
void OverrideSystemTheme(std::optional<SystemTheme> theme) {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  detail::overrides().theme = theme;
}
void OverrideDisplayScale(std::optional<float> scale) {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  detail::overrides().display_scale = scale;
}
void OverrideWindowPixelSize(std::optional<std::pair<int, int>> size) {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  detail::overrides().pixel_size = size;
}
void OverrideDisplayUsableBounds(std::optional<Rect> bounds) {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  detail::overrides().usable_bounds = bounds;
}
void OverrideMouseButtons(std::optional<std::uint32_t> mask) {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  detail::overrides().mouse_buttons = mask;
}
// The first call switches GetKeyboardState to the overridden keys, even with down false or a
// scancode out of range, which otherwise changes nothing. ClearOverrides switches back.
void OverrideKeyDown(std::uint32_t scancode, bool down) {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  detail::overrides().keyboard_overridden = true;
  if (scancode < detail::overrides().keys.size()) detail::overrides().keys[scancode] = down;
}
// Resets every override, including the keys and the last recorded box, but keeps the suppression
// of message boxes, so clearing up between tests cannot let a real box appear.
void ClearOverrides() {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  const bool suppress = detail::overrides().suppress_message_boxes;
  detail::overrides() = detail::Overrides{};
  detail::overrides().suppress_message_boxes = suppress;
}
void SuppressMessageBoxes(bool suppress) {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  detail::overrides().suppress_message_boxes = suppress;
}
// Returns a copy made under the lock, so a later box does not change it; empty when none was
// requested since the last clearing.
std::optional<MessageBoxRecord> LastMessageBox() {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  return detail::overrides().last_message_box;
}
void ClearLastMessageBox() {
  std::lock_guard<std::mutex> lock(detail::overrides_mutex());
  detail::overrides().last_message_box.reset();
}

}  // namespace testing
}  // namespace orvel::sdl3
