/*
 * Turns SDL3 window, keyboard, mouse, touch and pen events into the toolkit's `InputEvent` values
 * and hands them to the application. `handle_event` first deals with what can happen without a
 * window, then routes the rest to one handler per device, and those send their results through
 * `deliver`. The mouse and the pen share one set of buttons: `physical_buttons` holds what the
 * mouse presses and `virtual_buttons` what the pen presses. A button event goes out only when the
 * other source does not hold the same button, so both masks must be kept current even when nothing
 * is sent.
 */
#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "input_state.h"
#include "sdl3/sdl3.h"
#include "gpu_resources.h"
#include "toolkit/sdl3_platform.h"

namespace orvel {
namespace {

constexpr std::uint8_t kLeft = 0;
constexpr std::uint8_t kRight = 1;
constexpr std::uint8_t kMiddle = 2;

// The masks are eight bits wide, so an index must stay below 8; the middle button, index 2, gives
// 4.
std::uint8_t bit(std::uint8_t button) { return static_cast<std::uint8_t>(1u << button); }

// SDL button -> mouse button index (left 0, right 1, middle 2, extras 3 and 4).
std::uint8_t mouse_button_index(std::uint8_t sdl_button) {
  switch (sdl_button) {
    case sdl3::BUTTON_LEFT: return 0;
    case sdl3::BUTTON_RIGHT: return 1;
    case sdl3::BUTTON_MIDDLE: return 2;
    case sdl3::BUTTON_X1: return 3;
    case sdl3::BUTTON_X2: return 4;
    default: return 0;
  }
}

// A mouse has no tilt or distance, so those fields are zero; callers pass pressure 1 for a held
// button and 0 for hover and release.
InputEvent::Pointer mouse_pointer(float x, float y, float pressure, std::uint8_t index,
                                  PointerPhase phase) {
  return InputEvent::Pointer{x, y, 0, 0, pressure, 0, index, phase, PointerKind::Mouse};
}

bool is_window_size_event(std::uint32_t type) {
  return type == sdl3::EVENT_WINDOW_RESIZED || type == sdl3::EVENT_WINDOW_PIXEL_SIZE_CHANGED ||
         type == sdl3::EVENT_WINDOW_DISPLAY_CHANGED;
}

// Relies on SDL numbering its pen events consecutively, from proximity-in to axis.
bool is_pen_event(std::uint32_t type) {
  return type >= sdl3::EVENT_PEN_PROXIMITY_IN && type <= sdl3::EVENT_PEN_AXIS;
}

}  // namespace

// Input that arrives while there is no window is dropped, not queued.
void SDL3Application::deliver(const InputEvent& event) {
  if (window) app->handle_input_event(event, *window);
}

// The result for SDL's event callback: `APP_SUCCESS` ends the main loop, `APP_CONTINUE` keeps it
// running.
int SDL3Application::after_event() {
  return app->should_quit() ? sdl3::APP_SUCCESS : sdl3::APP_CONTINUE;
}

// Runs in two stages. The first switch and the size check work with or without a window;
// everything after the `!window` return needs one. The result is what SDL acts on, so most paths
// end in `after_event` to notice a quit that the application decided on while handling the event.
int SDL3Application::handle_event(const sdl3::Event& event) {
  const std::uint32_t type = event.type;
  switch (type) {
    case sdl3::EVENT_QUIT:
    case sdl3::EVENT_WINDOW_CLOSE_REQUESTED:
      // Both events share this latch, so a close request followed by a quit event asks the
      // application once. Whether the loop ends still depends on `should_quit`.
      if (!quit_sent) {
        quit_sent = true;
        app->request_quit();
      }
      return after_event();
    case sdl3::EVENT_WILL_ENTER_BACKGROUND:
      return sdl3::APP_CONTINUE;
    case sdl3::EVENT_DID_ENTER_FOREGROUND:
      try_create_gpu_resources();
      return sdl3::APP_CONTINUE;
    case sdl3::EVENT_SYSTEM_THEME_CHANGED:
      if (window) {
        read_system_theme();
        window->applied_appearance = 2;
      }
      return after_event();
    case sdl3::EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
      handle_resize();
      return after_event();
    case sdl3::EVENT_DROP_FILE: {
      // The raw bytes name the file; a lossy text would not find it again.
      PersistentFile file = PersistentFile::file_system(event.drop.data);
      if (window) {
        app->open_file(std::move(file));
      } else {
        // Without a window the file is kept here instead of being opened; another drop in that
        // state replaces it.
        pending_file = std::move(file);
      }
      return after_event();
    }
    default:
      break;
  }

  if (is_window_size_event(type)) {
    if (window) {
      // `try_read` does not wait for the lock. When it fails, the context's state is unknown and
      // the resize goes ahead.
      auto guard = window->gpu->try_read();
      // Until the GPU context exists there is nothing to resize; its creation reports
      // the size itself.
      if (guard && !(*guard)->has_value()) return sdl3::APP_CONTINUE;
    }
    handle_resize();
    return after_event();
  }

  // Also keeps the button, finger and pen state below from changing while no window could receive
  // the matching events.
  if (!window) return after_event();

  switch (type) {
    case sdl3::EVENT_WINDOW_EXPOSED:
      // Whatever covered the window (another window, a dialog gone without a redraw) left
      // its picture there until the next frame is drawn, however idle the program is.
      window->redraw_requested = true;
      break;
    case sdl3::EVENT_WINDOW_FOCUS_GAINED:
      input.pen_suspended = false;
      break;
    case sdl3::EVENT_WINDOW_FOCUS_LOST:
      // Cleared before the pen is released: `release_pen_buttons` sends no release for a button
      // the mouse still holds, so a stale bit here would swallow it.
      input.physical_buttons = 0;
      release_pen_buttons();
      // From here until focus returns, `handle_pen` ignores everything but releases, and since the
      // followed pen was just reset, those match no pen either.
      input.pen_suspended = true;
      break;
    case sdl3::EVENT_KEY_DOWN:
    case sdl3::EVENT_KEY_UP:
      handle_keyboard(event);
      break;
    case sdl3::EVENT_TEXT_EDITING:
      deliver(InputEvent::Text{InputEvent::TextKind::Composition, event.edit.text, event.edit.start,
                               event.edit.length});
      break;
    case sdl3::EVENT_TEXT_INPUT:
      deliver(InputEvent::Text{InputEvent::TextKind::Commit, event.text.text, 0, 0});
      break;
    case sdl3::EVENT_MOUSE_MOTION:
    case sdl3::EVENT_MOUSE_BUTTON_DOWN:
    case sdl3::EVENT_MOUSE_BUTTON_UP:
      handle_mouse(event);
      break;
    case sdl3::EVENT_MOUSE_WHEEL:
      deliver(InputEvent::Wheel{0, event.wheel.x, event.wheel.y, event.wheel.mouse_x,
                                event.wheel.mouse_y, PointerKind::Mouse});
      break;
    case sdl3::EVENT_FINGER_DOWN:
    case sdl3::EVENT_FINGER_MOTION:
    case sdl3::EVENT_FINGER_UP:
    case sdl3::EVENT_FINGER_CANCELED:
      handle_touch(event);
      break;
    default:
      if (is_pen_event(type)) handle_pen(event);
      break;
  }
  return after_event();
}

void SDL3Application::handle_keyboard(const sdl3::Event& event) {
  const Key key = key_from_sdl_scancode(event.key.scancode);
  if (key == Key::Unknown) return;
  const std::uint16_t mod = event.key.mod;
  const bool shift = (mod & (sdl3::KMOD_LSHIFT | sdl3::KMOD_RSHIFT)) != 0;
  // Control and the GUI key count as the same modifier, so a shortcut need not know which of them
  // the platform prefers.
  const bool command =
      (mod & (sdl3::KMOD_LCTRL | sdl3::KMOD_RCTRL | sdl3::KMOD_LGUI | sdl3::KMOD_RGUI)) != 0;
  const bool alt = (mod & (sdl3::KMOD_LALT | sdl3::KMOD_RALT)) != 0;
  const auto code = static_cast<std::uint32_t>(key);
  if (event.type == sdl3::EVENT_KEY_DOWN) {
    // Auto-repeat yields further shortcuts but no further key presses: a key held through three
    // repeats sends one `Key` and four `Shortcut` events, then one of each on release.
    if (!event.key.repeat) deliver(InputEvent::Key{code, 1, 0});
    deliver(InputEvent::Shortcut{key, false, shift, command, alt});
  } else {
    deliver(InputEvent::Key{code, 1, 1});
    deliver(InputEvent::Shortcut{key, true, shift, command, alt});
  }
}

void SDL3Application::handle_mouse(const sdl3::Event& event) {
  if (event.type == sdl3::EVENT_MOUSE_MOTION) {
    // The buttons held when the motion happened: a frame that runs late reads queued moves
    // after their release has already reached the live state, and they still belong to the drag.
    const std::uint32_t held = event.motion.state;
    const float x = event.motion.x, y = event.motion.y;
    bool any = false;
    // Each held button gets a drag on its own index, so moving with left and right held sends two
    // drags and no hover. The extra buttons are not in this list; moving with only one of them
    // held is a hover.
    const std::pair<std::uint32_t, std::uint8_t> order[] = {
        {sdl3::BUTTON_LMASK, kLeft}, {sdl3::BUTTON_RMASK, kRight}, {sdl3::BUTTON_MMASK, kMiddle}};
    for (const auto& [mask, index] : order) {
      if (!(held & mask)) continue;
      any = true;
      deliver(mouse_pointer(x, y, 1.0f, index, PointerPhase::Drag));
    }
    if (!any) deliver(mouse_pointer(x, y, 0.0f, 0, PointerPhase::Hover));
    return;
  }
  const bool down = event.type == sdl3::EVENT_MOUSE_BUTTON_DOWN;
  const std::uint8_t index = mouse_button_index(event.button.button);
  if (down) {
    // The mask is updated before the check below, because the pen's release consults it. If the
    // mouse presses right while the pen holds right, nothing is sent; when the pen lets go first,
    // `set_virtual_button` sees this bit and stays silent, and the mouse's own release is then the
    // one delivered.
    input.physical_buttons |= bit(index);
  } else {
    input.physical_buttons &= static_cast<std::uint8_t>(~bit(index));
  }
  if (input.virtual_buttons & bit(index)) return;
  deliver(InputEvent::Key{index, 0, static_cast<std::uint8_t>(down ? 0 : 1)});
  deliver(mouse_pointer(event.button.x, event.button.y, down ? 1.0f : 0.0f, index,
                        down ? PointerPhase::Down : PointerPhase::Up));
}

// Gives a finger the same small index for as long as it touches. With fingers in slots 0 and 1,
// lifting the first frees slot 0 for the next finger while the other keeps 1. Returns nothing when
// all slots are taken, and the caller then ignores the event.
std::optional<std::size_t> SDL3Application::allocate_finger_slot(std::uint64_t finger_id) {
  auto& slots = input.finger_slots;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].used && slots[i].finger_id == finger_id) return i;
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].used) {
      slots[i] = {true, finger_id};
      return i;
    }
  }
  return std::nullopt;
}

void SDL3Application::handle_touch(const sdl3::Event& event) {
  const std::optional<std::size_t> slot = allocate_finger_slot(event.tfinger.fingerID);
  if (!slot) return;
  // SDL reports touch positions as fractions of the window, so 0.5 in a window 800 wide becomes
  // 400.
  const float x = event.tfinger.x * input.window_width;
  const float y = event.tfinger.y * input.window_height;
  const auto index = static_cast<std::uint8_t>(*slot);
  InputEvent::Pointer p{x, y, 0, 0, event.tfinger.pressure, 0, index, PointerPhase::Down,
                        PointerKind::Touch};
  switch (event.type) {
    case sdl3::EVENT_FINGER_DOWN:
      deliver(p);
      break;
    case sdl3::EVENT_FINGER_MOTION:
      p.phase = PointerPhase::Drag;
      deliver(p);
      break;
    default:  // up and cancel
      p.phase = PointerPhase::Up;
      p.pressure = 0;
      deliver(p);
      // Freed only after the `Up` has gone out under the index its `Down` used.
      input.finger_slots[*slot].used = false;
      break;
  }
}

// Presses or releases a mouse button on behalf of the pen. A call that changes nothing returns
// early, so repeated presses or releases send no duplicates.
void SDL3Application::set_virtual_button(std::uint8_t button, bool pressed) {
  const bool held = (input.virtual_buttons & bit(button)) != 0;
  if (held == pressed) return;
  if (pressed) {
    input.virtual_buttons |= bit(button);
  } else {
    input.virtual_buttons &= static_cast<std::uint8_t>(~bit(button));
  }
  // Published before the physical check, so the shared mask stays right even when the mouse holds
  // the button and no event follows.
  platform_detail::publish_virtual_buttons(input.virtual_buttons);
  if (input.physical_buttons & bit(button)) return;
  deliver(InputEvent::Key{button, 0, static_cast<std::uint8_t>(pressed ? 0 : 1)});
  // The left button sends only its key event, because `handle_pen` delivers the contact itself as
  // a pen pointer. Other buttons have no pen counterpart and go out as mouse pointers at the pen's
  // position.
  if (button != kLeft) {
    deliver(mouse_pointer(input.pen_x, input.pen_y, pressed ? 1.0f : 0.0f, button,
                          pressed ? PointerPhase::Down : PointerPhase::Up));
  }
}

// Ends whatever the pen has in progress and forgets the pen, on focus loss, on leaving proximity
// and before another pen takes over. The `Up` is sent first because it needs the tilt, distance
// and eraser values that are reset at the end.
void SDL3Application::release_pen_buttons() {
  if (input.pen_down) {
    deliver(InputEvent::Pointer{input.pen_x, input.pen_y, input.pen_tilt_x, input.pen_tilt_y, 0,
                                input.pen_distance, input.pen_eraser, PointerPhase::Up,
                                PointerKind::Pen});
  }
  for (std::uint8_t button : {kLeft, kRight, kMiddle}) {
    if (!(input.virtual_buttons & bit(button))) continue;
    input.virtual_buttons &= static_cast<std::uint8_t>(~bit(button));
    platform_detail::publish_virtual_buttons(input.virtual_buttons);
    if (input.physical_buttons & bit(button)) continue;
    deliver(InputEvent::Key{button, 0, 1});
    if (button != kLeft) deliver(mouse_pointer(input.pen_x, input.pen_y, 0.0f, button, PointerPhase::Up));
  }
  input.pen.reset();
  input.pen_down = false;
  input.pressure_seen = false;
  input.pen_eraser = 0;
  input.pen_tilt_x = input.pen_tilt_y = 0;
  input.pen_pressure = input.pen_distance = input.pen_rotation = 0;
}

void SDL3Application::handle_pen(const sdl3::Event& event) {
  const std::uint32_t type = event.type;
  const sdl3::PenEvent& pen = event.pen;
  const bool releasing = type == sdl3::EVENT_PEN_UP || type == sdl3::EVENT_PEN_BUTTON_UP ||
                         type == sdl3::EVENT_PEN_PROXIMITY_OUT;

  // One pen is followed at a time, and releases from any other are ignored, so a second pen cannot
  // end the first one's stroke.
  if (releasing) {
    if (!input.pen || *input.pen != pen.which) return;
  } else {
    if (input.pen_suspended) return;
    // Events that could never change anything must not take over the followed pen.
    if ((type == sdl3::EVENT_PEN_BUTTON_DOWN && pen.button != 1) ||
        (type == sdl3::EVENT_PEN_AXIS && !std::isfinite(pen.value))) {
      return;
    }
    if (!input.pen) {
      input.pen = pen.which;
    } else if (*input.pen != pen.which) {
      // Another pen may take over only when the followed one neither touches nor holds a button.
      if (input.pen_down || input.virtual_buttons != 0) return;
      release_pen_buttons();
      input.pen = pen.which;
    }
  }

  auto pen_pointer = [&](float pressure, PointerPhase phase) {
    return InputEvent::Pointer{input.pen_x, input.pen_y, input.pen_tilt_x, input.pen_tilt_y,
                               pressure, input.pen_distance, input.pen_eraser, phase, PointerKind::Pen};
  };

  switch (type) {
    case sdl3::EVENT_PEN_PROXIMITY_IN:
      break;
    case sdl3::EVENT_PEN_DOWN:
      if (input.pen_down) break;
      input.pen_x = pen.x;
      input.pen_y = pen.y;
      input.pen_eraser = pen.eraser ? 1 : 0;
      input.pen_down = true;
      set_virtual_button(kLeft, true);
      // Until a pressure value has arrived the pen may have no pressure sensor, so contact counts
      // as full pressure rather than none.
      if (!input.pressure_seen) input.pen_pressure = 1.0f;
      deliver(pen_pointer(input.pen_pressure, PointerPhase::Down));
      break;
    case sdl3::EVENT_PEN_UP:
      if (!input.pen_down) break;
      input.pen_x = pen.x;
      input.pen_y = pen.y;
      set_virtual_button(kLeft, false);
      deliver(pen_pointer(0.0f, PointerPhase::Up));
      // Cleared so that a later proximity-out does not send a second `Up`.
      input.pen_down = false;
      input.pen_pressure = 0;
      break;
    case sdl3::EVENT_PEN_MOTION:
      input.pen_x = pen.x;
      input.pen_y = pen.y;
      deliver(pen_pointer(input.pen_down ? input.pen_pressure : 0.0f,
                          input.pen_down ? PointerPhase::Drag : PointerPhase::Hover));
      // A right or middle drag must follow the pen too, whether the pen or the mouse holds the
      // button. Left is absent because the pen's own drag above covers it.
      for (std::uint8_t button : {kRight, kMiddle}) {
        if ((input.virtual_buttons | input.physical_buttons) & bit(button)) {
          deliver(mouse_pointer(input.pen_x, input.pen_y, 1.0f, button, PointerPhase::Drag));
        }
      }
      break;
    case sdl3::EVENT_PEN_AXIS: {
      input.pen_x = pen.x;
      input.pen_y = pen.y;
      // Stays true for axes that a pointer event carries. Rotation is stored but not sent, so it
      // triggers no drag.
      bool moved = true;
      switch (pen.axis) {
        case sdl3::PEN_AXIS_PRESSURE:
          input.pen_pressure = std::clamp(pen.value, 0.0f, 1.0f);
          input.pressure_seen = true;
          break;
        case sdl3::PEN_AXIS_XTILT: input.pen_tilt_x = std::clamp(pen.value, -90.0f, 90.0f); break;
        case sdl3::PEN_AXIS_YTILT: input.pen_tilt_y = std::clamp(pen.value, -90.0f, 90.0f); break;
        case sdl3::PEN_AXIS_DISTANCE: input.pen_distance = std::max(pen.value, 0.0f); break;
        case sdl3::PEN_AXIS_ROTATION: input.pen_rotation = pen.value; moved = false; break;
        default: moved = false; break;
      }
      // Axis changes while hovering are only stored; tilt and distance go out with the next pen
      // pointer event.
      if (moved && input.pen_down) deliver(pen_pointer(input.pen_pressure, PointerPhase::Drag));
      break;
    }
    case sdl3::EVENT_PEN_BUTTON_DOWN:
    case sdl3::EVENT_PEN_BUTTON_UP:
      if (pen.button != 1) break;
      input.pen_x = pen.x;
      input.pen_y = pen.y;
      set_virtual_button(kRight, type == sdl3::EVENT_PEN_BUTTON_DOWN);
      break;
    case sdl3::EVENT_PEN_PROXIMITY_OUT:
      release_pen_buttons();
      break;
    default:
      break;
  }
}

}  // namespace orvel
