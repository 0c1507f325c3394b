#pragma once

// The SDL3-shaped platform API the application is written against, implemented over SDL2.
// Names are SDL3's without the "SDL_" prefix: SDL2 exports functions of the same names with
// other signatures, so nothing here is declared in the global namespace. Results follow SDL3:
// true means success, and GetError() says why a call failed. Main thread only unless noted.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel::sdl3 {

// ---- Main-callback loop ----------------------------------------------------------------

enum AppResult : int { APP_CONTINUE = 0, APP_SUCCESS = 1, APP_FAILURE = 2 };

struct Event;
using main_func = int (*)(int argc, char* argv[]);
using AppInit_func = AppResult (*)(void** appstate, int argc, char* argv[]);
using AppIterate_func = AppResult (*)(void* appstate);
using AppEvent_func = AppResult (*)(void* appstate, Event* event);
using AppQuit_func = void (*)(void* appstate, AppResult result);

// Calls main_function with the arguments and returns its result.
int RunApp(int argc, char* argv[], main_func main_function, void* reserved);

// Runs init once, then events and iterate until one of them answers other than
// APP_CONTINUE, pacing iterations to the "SDL_MAIN_CALLBACK_RATE" hint (Hz, read every
// iteration; 0 or unset runs unpaced). Ends with quit and Quit(). Returns 0 after
// APP_SUCCESS, 1 after APP_FAILURE.
int EnterAppMainCallbacks(int argc, char* argv[], AppInit_func init, AppIterate_func iterate,
                          AppEvent_func event, AppQuit_func quit);

// ---- Initialisation, errors, hints -----------------------------------------------------

inline constexpr std::uint32_t INIT_VIDEO = 0x20;
inline constexpr std::uint32_t INIT_EVENTS = 0x4000;

// Init and InitSubSystem fail on any thread other than the one that first initialised SDL.
bool Init(std::uint32_t flags);
bool InitSubSystem(std::uint32_t flags);
std::uint32_t WasInit(std::uint32_t flags);
void QuitSubSystem(std::uint32_t flags);
void Quit();
std::string GetError();
std::string GetCurrentVideoDriver();  // empty without video

enum HintPriority { HINT_DEFAULT = 0, HINT_NORMAL = 1, HINT_OVERRIDE = 2 };
inline constexpr const char* HINT_MAIN_CALLBACK_RATE = "SDL_MAIN_CALLBACK_RATE";
inline constexpr const char* HINT_PEN_TOUCH_EVENTS = "SDL_PEN_TOUCH_EVENTS";
inline constexpr const char* HINT_PEN_MOUSE_EVENTS = "SDL_PEN_MOUSE_EVENTS";
inline constexpr const char* HINT_MOUSE_TOUCH_EVENTS = "SDL_MOUSE_TOUCH_EVENTS";
inline constexpr const char* HINT_TOUCH_MOUSE_EVENTS = "SDL_TOUCH_MOUSE_EVENTS";
inline constexpr const char* HINT_MAC_SCROLL_MOMENTUM = "SDL_MAC_SCROLL_MOMENTUM";

// name and value must not be null.
bool SetHintWithPriority(const char* name, const char* value, HintPriority priority);
std::optional<std::string> GetHint(const char* name);

// ---- Properties ------------------------------------------------------------------------

using PropertiesID = std::uint32_t;  // 0 is never a valid set

inline constexpr const char* PROP_WINDOW_CREATE_TITLE_STRING = "SDL.window.create.title";
inline constexpr const char* PROP_WINDOW_CREATE_X_NUMBER = "SDL.window.create.x";
inline constexpr const char* PROP_WINDOW_CREATE_Y_NUMBER = "SDL.window.create.y";
inline constexpr const char* PROP_WINDOW_CREATE_WIDTH_NUMBER = "SDL.window.create.width";
inline constexpr const char* PROP_WINDOW_CREATE_HEIGHT_NUMBER = "SDL.window.create.height";
inline constexpr const char* PROP_WINDOW_CREATE_FLAGS_NUMBER = "SDL.window.create.flags";
inline constexpr const char* PROP_WINDOW_COCOA_WINDOW_POINTER = "SDL.window.cocoa.window";
inline constexpr const char* PROP_WINDOW_X11_DISPLAY_POINTER = "SDL.window.x11.display";
inline constexpr const char* PROP_WINDOW_X11_WINDOW_NUMBER = "SDL.window.x11.window";
inline constexpr const char* PROP_WINDOW_WAYLAND_DISPLAY_POINTER = "SDL.window.wayland.display";
inline constexpr const char* PROP_WINDOW_WAYLAND_SURFACE_POINTER = "SDL.window.wayland.surface";

// Property sets are safe from any thread.
PropertiesID CreateProperties();
void DestroyProperties(PropertiesID props);
bool SetStringProperty(PropertiesID props, const char* name, const char* value);
bool SetNumberProperty(PropertiesID props, const char* name, std::int64_t value);
bool SetPointerProperty(PropertiesID props, const char* name, void* value);
std::string GetStringProperty(PropertiesID props, const char* name, const char* default_value);
std::int64_t GetNumberProperty(PropertiesID props, const char* name, std::int64_t default_value);
void* GetPointerProperty(PropertiesID props, const char* name, void* default_value);

// ---- Windows ---------------------------------------------------------------------------

struct Window;  // opaque

inline constexpr std::uint64_t WINDOW_HIDDEN = 0x8;
inline constexpr std::uint64_t WINDOW_RESIZABLE = 0x20;
inline constexpr std::uint64_t WINDOW_HIGH_PIXEL_DENSITY = 0x2000;
inline constexpr std::int64_t WINDOWPOS_CENTERED = 0x2FFF0000;

// Reads the "SDL.window.create.*" properties. The window's own properties carry its native
// handles (X11 display and window, or Wayland display and surface).
Window* CreateWindowWithProperties(PropertiesID props);
void DestroyWindow(Window* window);
PropertiesID GetWindowProperties(Window* window);
bool SetWindowMinimumSize(Window* window, int min_w, int min_h);
bool SetWindowSize(Window* window, int w, int h);
// The window's top-left corner on the desktop; WINDOWPOS_CENTERED centres it on its display.
bool SetWindowPosition(Window* window, int x, int y);
bool GetWindowPosition(Window* window, int* x, int* y);
bool ShowWindow(Window* window);
bool RaiseWindow(Window* window);
bool SetWindowTitle(Window* window, const char* title);
bool GetWindowSize(Window* window, int* w, int* h);
// The part of the window's display that windows may use (without panels and docks).
bool GetWindowDisplayUsableBounds(Window* window, struct Rect* rect);
bool GetWindowSizeInPixels(Window* window, int* w, int* h);
// Pixels per point; 0 when the window has no size.
float GetWindowDisplayScale(Window* window);

enum SystemTheme { SYSTEM_THEME_UNKNOWN = 0, SYSTEM_THEME_LIGHT = 1, SYSTEM_THEME_DARK = 2 };
// No desktop theme source is read on this platform: UNKNOWN.
SystemTheme GetSystemTheme();

inline constexpr std::uint32_t MESSAGEBOX_ERROR = 0x10;
// Never blocks where nobody can answer: without an initialised real video driver, outside
// a desktop session (XDG_CURRENT_DESKTOP, XDG_SESSION_DESKTOP or DESKTOP_SESSION set), or
// while message boxes are suppressed (tests), nothing is shown and the result is false.
bool ShowSimpleMessageBox(std::uint32_t flags, const char* title, const char* message,
                          Window* parent);

// ---- Text input, cursors, clipboard, URLs, locales --------------------------------------

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Text input starts inactive after video initialisation.
bool StartTextInput(Window* window);
bool StopTextInput(Window* window);
bool TextInputActive(Window* window);
// rect may be null (no area). The cursor offset is kept for GetTextInputArea only.
bool SetTextInputArea(Window* window, const Rect* rect, int cursor);
bool GetTextInputArea(Window* window, Rect* rect, int* cursor);

enum SystemCursor : std::uint32_t {
  SYSTEM_CURSOR_DEFAULT = 0,
  SYSTEM_CURSOR_TEXT = 1,
  SYSTEM_CURSOR_WAIT = 2,
  SYSTEM_CURSOR_CROSSHAIR = 3,
  SYSTEM_CURSOR_PROGRESS = 4,
  SYSTEM_CURSOR_NWSE_RESIZE = 5,
  SYSTEM_CURSOR_NESW_RESIZE = 6,
  SYSTEM_CURSOR_EW_RESIZE = 7,
  SYSTEM_CURSOR_NS_RESIZE = 8,
  SYSTEM_CURSOR_MOVE = 9,
  SYSTEM_CURSOR_NOT_ALLOWED = 10,
  SYSTEM_CURSOR_POINTER = 11,
};
struct Cursor;  // opaque
Cursor* CreateSystemCursor(SystemCursor id);
bool SetCursor(Cursor* cursor);
// Safe after SDL has shut down (the cursor was already released with it).
void DestroyCursor(Cursor* cursor);

// Returns "" when there is none; never null. Free with Free.
char* GetClipboardText();
bool SetClipboardText(const char* text);
bool HasClipboardText();
void Free(void* memory);

// Hands the URL to the desktop opener ("xdg-open") as one argument, without a shell.
// A URL starting with "-" is refused (the opener would read it as an option).
bool OpenURL(const char* url);

struct Locale {
  std::string language;
  std::string country;  // may be empty
};
std::vector<Locale> GetPreferredLocales();

// ---- Keyboard and mouse state ----------------------------------------------------------

inline constexpr std::uint16_t KMOD_LSHIFT = 0x0001;
inline constexpr std::uint16_t KMOD_RSHIFT = 0x0002;
inline constexpr std::uint16_t KMOD_LCTRL = 0x0040;
inline constexpr std::uint16_t KMOD_RCTRL = 0x0080;
inline constexpr std::uint16_t KMOD_LALT = 0x0100;
inline constexpr std::uint16_t KMOD_RALT = 0x0200;
inline constexpr std::uint16_t KMOD_LGUI = 0x0400;
inline constexpr std::uint16_t KMOD_RGUI = 0x0800;

inline constexpr std::uint8_t BUTTON_LEFT = 1;
inline constexpr std::uint8_t BUTTON_MIDDLE = 2;
inline constexpr std::uint8_t BUTTON_RIGHT = 3;
inline constexpr std::uint8_t BUTTON_X1 = 4;
inline constexpr std::uint8_t BUTTON_X2 = 5;
inline constexpr std::uint32_t BUTTON_LMASK = 1u << 0;
inline constexpr std::uint32_t BUTTON_MMASK = 1u << 1;
inline constexpr std::uint32_t BUTTON_RMASK = 1u << 2;

// Indexed by scancode; null without keyboard state. Valid until the next call.
const bool* GetKeyboardState(int* numkeys);
// Button mask (BUTTON_*MASK); x and y may be null.
std::uint32_t GetMouseState(float* x, float* y);

// ---- Events ----------------------------------------------------------------------------

enum EventType : std::uint32_t {
  EVENT_FIRST = 0,
  EVENT_QUIT = 0x100,
  EVENT_WILL_ENTER_BACKGROUND = 0x103,
  EVENT_DID_ENTER_FOREGROUND = 0x106,
  EVENT_SYSTEM_THEME_CHANGED = 0x108,
  EVENT_WINDOW_SHOWN = 0x202,
  EVENT_WINDOW_HIDDEN,
  EVENT_WINDOW_EXPOSED,
  EVENT_WINDOW_MOVED,
  EVENT_WINDOW_RESIZED,
  EVENT_WINDOW_PIXEL_SIZE_CHANGED,
  EVENT_WINDOW_MINIMIZED = 0x209,
  EVENT_WINDOW_MAXIMIZED,
  EVENT_WINDOW_RESTORED,
  EVENT_WINDOW_MOUSE_ENTER,
  EVENT_WINDOW_MOUSE_LEAVE,
  EVENT_WINDOW_FOCUS_GAINED,
  EVENT_WINDOW_FOCUS_LOST,
  EVENT_WINDOW_CLOSE_REQUESTED,
  EVENT_WINDOW_DISPLAY_CHANGED = 0x212,
  EVENT_WINDOW_DISPLAY_SCALE_CHANGED,
  EVENT_KEY_DOWN = 0x300,
  EVENT_KEY_UP,
  EVENT_TEXT_EDITING,
  EVENT_TEXT_INPUT,
  EVENT_MOUSE_MOTION = 0x400,
  EVENT_MOUSE_BUTTON_DOWN,
  EVENT_MOUSE_BUTTON_UP,
  EVENT_MOUSE_WHEEL,
  EVENT_FINGER_DOWN = 0x700,
  EVENT_FINGER_UP,
  EVENT_FINGER_MOTION,
  EVENT_FINGER_CANCELED,
  EVENT_DROP_FILE = 0x1000,
  EVENT_PEN_PROXIMITY_IN = 0x1300,
  EVENT_PEN_PROXIMITY_OUT,
  EVENT_PEN_DOWN,
  EVENT_PEN_UP,
  EVENT_PEN_BUTTON_DOWN,
  EVENT_PEN_BUTTON_UP,
  EVENT_PEN_MOTION,
  EVENT_PEN_AXIS,
};

enum PenAxis : std::uint32_t {
  PEN_AXIS_PRESSURE = 0,
  PEN_AXIS_XTILT = 1,
  PEN_AXIS_YTILT = 2,
  PEN_AXIS_DISTANCE = 3,
  PEN_AXIS_ROTATION = 4,
};

struct WindowEvent {
  std::int32_t data1 = 0, data2 = 0;
};
struct KeyboardEvent {
  std::uint32_t scancode = 0;  // USB HID usage
  std::uint16_t mod = 0;       // KMOD_* bits
  bool down = false;
  bool repeat = false;
};
struct TextEditingEvent {
  std::string text;
  std::int32_t start = 0, length = 0;
};
struct TextInputEvent {
  std::string text;
};
struct MouseMotionEvent {
  std::uint32_t state = 0;
  float x = 0, y = 0, xrel = 0, yrel = 0;
};
struct MouseButtonEvent {
  std::uint8_t button = 0;
  bool down = false;
  std::uint8_t clicks = 0;
  float x = 0, y = 0;
};
struct MouseWheelEvent {
  float x = 0, y = 0;
  std::uint32_t direction = 0;
  float mouse_x = 0, mouse_y = 0;
};
struct TouchFingerEvent {
  std::uint64_t fingerID = 0;
  float x = 0, y = 0, dx = 0, dy = 0;  // x, y normalised 0..1
  float pressure = 0;
};
// One record for every pen event; each event type reads the fields it needs.
struct PenEvent {
  std::uint32_t which = 0;  // pen id
  float x = 0, y = 0;       // window position in points
  bool eraser = false;      // PEN_DOWN / PEN_UP
  std::uint8_t button = 0;  // PEN_BUTTON_*
  std::uint32_t axis = 0;   // PEN_AXIS
  float value = 0;          // PEN_AXIS
};
struct DropEvent {
  float x = 0, y = 0;
  std::string data;  // the dropped path's raw bytes
};

struct Event {
  std::uint32_t type = EVENT_FIRST;
  WindowEvent window;
  KeyboardEvent key;
  TextEditingEvent edit;
  TextInputEvent text;
  MouseMotionEvent motion;
  MouseButtonEvent button;
  MouseWheelEvent wheel;
  TouchFingerEvent tfinger;
  PenEvent pen;
  DropEvent drop;
};

// Takes the next platform event, converted to SDL3's shape; false when none is waiting.
// SDL2 events without an SDL3 counterpart, and mouse events synthesised from touch, are
// skipped. A display-scale change is reported after the size event that caused it.
bool PollEvent(Event* event);
// Waits up to `milliseconds` for an event without taking it; true when one is there.
bool WaitEventTimeout(std::int32_t milliseconds);
// Ends a WaitEventTimeout in progress (or the next one) at once; callable from any thread.
// The event it queues carries nothing and PollEvent skips it.
void WakeEventWait();
// Gathers pending platform events into the queue without taking any, so that the window
// keeps answering the window manager while the main thread waits on something else.
void PumpEvents();

}  // namespace orvel::sdl3
