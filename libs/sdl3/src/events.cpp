/*
 * Turns SDL2's event queue into the SDL3-shaped Event records the application reads. PollEvent
 * takes one SDL2 event at a time, convert translates it into zero, one or two records on a shared
 * pending queue, and the oldest record is handed out first. That queue sits in front of SDL's own,
 * so both polling and waiting look at it before asking SDL. Window size and display events also
 * pass through a remembered display scale, which decides whether a scale-change record follows.
 */
#include <SDL.h>
#include <SDL_touch.h>

#include <deque>
#include <utility>

#include "layer_state.h"
#include "sdl3/sdl3.h"

namespace orvel::sdl3 {
namespace {

// Events made from one SDL2 event but handed out one at a time.
std::deque<Event>& pending() {
  // Allocated once and never deleted, so no destructor runs at exit and the queue stays usable
  // during static destruction. It has no lock, so only the main thread may touch it.
  static std::deque<Event>* q = new std::deque<Event>;
  return *q;
}

// The display scale last reported per window, to notice changes on size events.
float& last_scale() {
  // Zero means that no scale has been recorded yet; convert_window_event relies on this to
  // recognise the first measurement.
  static float scale = 0.0f;
  return scale;
}

// Divides the window's width in pixels by its width in points: 1600 pixels over 800 points gives
// 2.0. Returns 0 when the window no longer exists or has no width, which the caller treats as
// unknown.
float current_scale(Uint32 window_id) {
  SDL_Window* sdl = SDL_GetWindowFromID(window_id);
  if (!sdl) return 0.0f;
  {
    // The lock covers only the override lookup and is released before the SDL size calls below.
    std::lock_guard<std::mutex> lock(detail::overrides_mutex());
    if (detail::overrides().display_scale) return *detail::overrides().display_scale;
  }
  int points = 0, pixels = 0, unused = 0;
  SDL_GetWindowSize(sdl, &points, &unused);
  SDL_GetWindowSizeInPixels(sdl, &pixels, &unused);
  return points > 0 ? static_cast<float>(pixels) / static_cast<float>(points) : 0.0f;
}

void convert_window_event(const SDL_WindowEvent& w, std::deque<Event>& out) {
  Event ev;
  ev.window.data1 = w.data1;
  ev.window.data2 = w.data2;
  bool size_related = false;
  switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE: ev.type = EVENT_WINDOW_CLOSE_REQUESTED; break;
    case SDL_WINDOWEVENT_RESIZED: ev.type = EVENT_WINDOW_RESIZED; size_related = true; break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: ev.type = EVENT_WINDOW_PIXEL_SIZE_CHANGED; size_related = true; break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: ev.type = EVENT_WINDOW_DISPLAY_CHANGED; size_related = true; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: ev.type = EVENT_WINDOW_FOCUS_GAINED; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: ev.type = EVENT_WINDOW_FOCUS_LOST; break;
    case SDL_WINDOWEVENT_SHOWN: ev.type = EVENT_WINDOW_SHOWN; break;
    case SDL_WINDOWEVENT_HIDDEN: ev.type = EVENT_WINDOW_HIDDEN; break;
    case SDL_WINDOWEVENT_EXPOSED: ev.type = EVENT_WINDOW_EXPOSED; break;
    case SDL_WINDOWEVENT_MOVED: ev.type = EVENT_WINDOW_MOVED; break;
    case SDL_WINDOWEVENT_MINIMIZED: ev.type = EVENT_WINDOW_MINIMIZED; break;
    case SDL_WINDOWEVENT_MAXIMIZED: ev.type = EVENT_WINDOW_MAXIMIZED; break;
    case SDL_WINDOWEVENT_RESTORED: ev.type = EVENT_WINDOW_RESTORED; break;
    case SDL_WINDOWEVENT_ENTER: ev.type = EVENT_WINDOW_MOUSE_ENTER; break;
    case SDL_WINDOWEVENT_LEAVE: ev.type = EVENT_WINDOW_MOUSE_LEAVE; break;
    default: return;
  }
  // The size record goes in before any scale record, which gives the order that PollEvent
  // promises.
  out.push_back(ev);
  if (size_related) {
    const float scale = current_scale(w.windowID);
    // An unknown scale (0) neither overwrites the remembered one nor reports a change. When SDL
    // sends two size events for one resize, the second finds the scale already stored and adds
    // nothing.
    if (scale > 0.0f && scale != last_scale()) {
      const bool first = last_scale() == 0.0f;
      last_scale() = scale;
      // The first known scale is only a baseline. For example, 1.0 is stored silently, and a later
      // 2.0 queues one scale-change record.
      if (!first) {
        Event changed;
        changed.type = EVENT_WINDOW_DISPLAY_SCALE_CHANGED;
        out.push_back(changed);
      }
    }
  }
}

std::uint8_t convert_button(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return BUTTON_LEFT;
    case SDL_BUTTON_MIDDLE: return BUTTON_MIDDLE;
    case SDL_BUTTON_RIGHT: return BUTTON_RIGHT;
    case SDL_BUTTON_X1: return BUTTON_X1;
    case SDL_BUTTON_X2: return BUTTON_X2;
    // Buttons beyond the five named ones keep their SDL2 number.
    default: return button;
  }
}

// Carries over left, middle and right only; other held buttons are dropped, as the SDL3 side
// declares no mask for them. Left and right held together give 0b101.
std::uint32_t convert_button_mask(Uint32 state) {
  std::uint32_t mask = 0;
  if (state & SDL_BUTTON_LMASK) mask |= BUTTON_LMASK;
  if (state & SDL_BUTTON_MMASK) mask |= BUTTON_MMASK;
  if (state & SDL_BUTTON_RMASK) mask |= BUTTON_RMASK;
  return mask;
}

// Appends the SDL3 form of one SDL2 event (nothing for events SDL3 code never sees).
void convert(SDL_Event& e, std::deque<Event>& out) {
  // Only the member matching the type is filled in; the others keep their defaults.
  Event ev;
  switch (e.type) {
    case SDL_QUIT: ev.type = EVENT_QUIT; break;
    case SDL_APP_WILLENTERBACKGROUND: ev.type = EVENT_WILL_ENTER_BACKGROUND; break;
    case SDL_APP_DIDENTERFOREGROUND: ev.type = EVENT_DID_ENTER_FOREGROUND; break;
    case SDL_WINDOWEVENT: convert_window_event(e.window, out); return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev.type = e.type == SDL_KEYDOWN ? EVENT_KEY_DOWN : EVENT_KEY_UP;
      ev.key.scancode = static_cast<std::uint32_t>(e.key.keysym.scancode);
      ev.key.mod = e.key.keysym.mod;  // the modifier bits are the same in both versions
      ev.key.down = e.key.state == SDL_PRESSED;
      ev.key.repeat = e.key.repeat != 0;
      break;
    case SDL_TEXTEDITING:
      ev.type = EVENT_TEXT_EDITING;
      ev.edit.text = e.edit.text;
      ev.edit.start = e.edit.start;
      ev.edit.length = e.edit.length;
      break;
    case SDL_TEXTEDITING_EXT:
      ev.type = EVENT_TEXT_EDITING;
      ev.edit.text = e.editExt.text ? e.editExt.text : "";
      ev.edit.start = e.editExt.start;
      ev.edit.length = e.editExt.length;
      // SDL2 hands ownership of this text to the receiver, so it is released once copied into the
      // record. SDL_free accepts null.
      SDL_free(e.editExt.text);
      break;
    case SDL_TEXTINPUT:
      ev.type = EVENT_TEXT_INPUT;
      ev.text.text = e.text.text;
      break;
    case SDL_MOUSEMOTION:
      // Touch already arrives as finger events, so passing on the mouse events SDL2 synthesises
      // from it would report one gesture twice. The button and wheel cases do the same.
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;
      ev.type = EVENT_MOUSE_MOTION;
      ev.motion.state = convert_button_mask(e.motion.state);
      ev.motion.x = static_cast<float>(e.motion.x);
      ev.motion.y = static_cast<float>(e.motion.y);
      ev.motion.xrel = static_cast<float>(e.motion.xrel);
      ev.motion.yrel = static_cast<float>(e.motion.yrel);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID) return;
      ev.type = e.type == SDL_MOUSEBUTTONDOWN ? EVENT_MOUSE_BUTTON_DOWN : EVENT_MOUSE_BUTTON_UP;
      ev.button.button = convert_button(e.button.button);
      ev.button.down = e.type == SDL_MOUSEBUTTONDOWN;
      ev.button.clicks = e.button.clicks;
      ev.button.x = static_cast<float>(e.button.x);
      ev.button.y = static_cast<float>(e.button.y);
      break;
    case SDL_MOUSEWHEEL:
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
      ev.type = EVENT_MOUSE_WHEEL;
      // The precise values keep the fractions of a step that smooth scrolling produces, which the
      // integer fields lose.
      ev.wheel.x = e.wheel.preciseX;
      ev.wheel.y = e.wheel.preciseY;
      ev.wheel.direction = e.wheel.direction;
      ev.wheel.mouse_x = static_cast<float>(e.wheel.mouseX);
      ev.wheel.mouse_y = static_cast<float>(e.wheel.mouseY);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      ev.type = e.type == SDL_FINGERDOWN ? EVENT_FINGER_DOWN
                : e.type == SDL_FINGERUP ? EVENT_FINGER_UP
                                         : EVENT_FINGER_MOTION;
      ev.tfinger.fingerID = static_cast<std::uint64_t>(e.tfinger.fingerId);
      ev.tfinger.x = e.tfinger.x;
      ev.tfinger.y = e.tfinger.y;
      ev.tfinger.dx = e.tfinger.dx;
      ev.tfinger.dy = e.tfinger.dy;
      ev.tfinger.pressure = e.tfinger.pressure;
      break;
    case SDL_DROPFILE:
      ev.type = EVENT_DROP_FILE;
      if (e.drop.file) ev.drop.data = e.drop.file;
      // The path is owned by the receiver of the event, so it is freed after the copy.
      SDL_free(e.drop.file);
      break;
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      // These events yield no record, but dropped text still carries an allocated string that must
      // be freed here.
      SDL_free(e.drop.file);
      return;
    default:
      return;
  }
  out.push_back(std::move(ev));
}

}  // namespace

// Records already pending are delivered even after SDL's event subsystem has shut down, because
// that check is made only once the queue is empty. A null event discards the record it would have
// returned.
bool PollEvent(Event* event) {
  std::deque<Event>& queue = pending();
  // A window destroyed by another program is a request to close it.
  if (detail::take_x11_window_loss()) {
    Event closed;
    closed.type = EVENT_WINDOW_CLOSE_REQUESTED;
    queue.push_back(closed);
  }
  // Loops because convert may add nothing for a skipped event; one such event must not look like
  // an empty queue.
  while (queue.empty()) {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
    SDL_Event e;
    if (SDL_PollEvent(&e) == 0) return false;
    convert(e, queue);
  }
  if (event) *event = std::move(queue.front());
  queue.pop_front();
  return true;
}

bool WaitEventTimeout(std::int32_t milliseconds) {
  // SDL knows nothing of records already converted, so without this check the wait could sleep
  // while one is ready.
  if (!pending().empty()) return true;
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
  // Passing null leaves the event in SDL's queue for PollEvent. The event may be one that convert
  // skips, so PollEvent can still return false after a true result here.
  return SDL_WaitEventTimeout(nullptr, milliseconds) == 1;
}

void WakeEventWait() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
  SDL_Event e{};
  // A user event falls into convert's default case and yields no record. It goes through SDL's
  // thread-safe queue rather than pending(), which other threads must not touch.
  e.type = SDL_USEREVENT;
  SDL_PushEvent(&e);
}

void PumpEvents() {
  // Events gathered here stay in SDL's queue, unconverted, until PollEvent takes them.
  if (SDL_WasInit(SDL_INIT_EVENTS) != 0) SDL_PumpEvents();
}

}  // namespace orvel::sdl3
