#pragma once
// Pointer helpers shared by the colour widgets.
#include <cmath>

#include "toolkit/widget.h"

namespace orvel::colorui {

inline void mark_repaint(const NodeContext& context) {
  if (LayerFlags* flags = context.event.flags) {
    flags->needs_paint = true;
    flags->needs_render = true;
  }
}

// Travel of the track from its press, px; 0 without a press.
inline float travel_x(const PointerEvent& event) {
  return event.contact.start ? event.contact.current.x - event.contact.start->x : 0.0f;
}
inline float travel_y(const PointerEvent& event) {
  return event.contact.start ? event.contact.current.y - event.contact.start->y : 0.0f;
}

// Straight-line travel beyond the track's drag threshold.
inline bool past_threshold(const PointerEvent& event) {
  const float dx = travel_x(event), dy = travel_y(event);
  return std::sqrt(dx * dx + dy * dy) > drag_threshold(event.contact.track_id);
}

}  // namespace orvel::colorui
