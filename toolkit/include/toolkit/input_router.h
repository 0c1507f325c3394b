#pragma once
#include <cstdint>
#include <functional>

#include "toolkit/input_event.h"
#include "toolkit/layer.h"

namespace orvel {

// What input routing asks of its surroundings.
struct InputHooks {
  // The platform's cursor change (cursor kinds of `Widget::cursor_kind`).
  std::function<void(std::uint8_t)> set_cursor;
  // The delegate's shortcut dispatch, given every event no node consumed and the queue,
  // opened for writing.
  std::function<void(const InputEvent&, MessageList&)> forward;
};

struct InputOutcome {
  bool handled = false;
  bool forwarded = false;
  // A capture was taken, a popup closed, a pointer released or the hover target changed:
  // the layers' overlays need recomposing.
  bool overlays_changed = false;
};

// Routes one platform event: updates the pointer tracks, focus, captures and hover,
// delivers the event to the nodes of the layers (topmost first, by input policy) and
// forwards whatever no node consumed. Main thread only.
InputOutcome handle_input_event(DispatchContext& context, const InputEvent& event,
                                const InputHooks& hooks);

// Once per frame: the long-press and hold-still events of the held contacts, delivered
// along their slots' captured chains.
void deliver_hold_events(DispatchContext& context);

}  // namespace orvel
