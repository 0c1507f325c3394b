#pragma once

#include <cstdint>

namespace orvel {

enum class CameraGizmoEventKind : std::uint8_t {
  BeginDrag = 0,   // uses the track
  Drag = 1,        // uses dx, dy
  EndDrag = 2,     // uses the track
  SelectAxis = 3,  // uses the axis, positive and orthographic
};

// What the user did on a viewport's axis compass; the editor applies it to the panel's
// camera controller. Four bytes, then two floats.
struct CameraGizmoEvent {
  CameraGizmoEventKind kind = CameraGizmoEventKind::BeginDrag;
  std::uint8_t track_or_axis = 0;  // a track id, or the axis 0 X, 1 Y, 2 Z
  bool positive = false;
  bool orthographic = false;
  float dx = 0;
  float dy = 0;

  friend bool operator==(const CameraGizmoEvent&, const CameraGizmoEvent&) = default;
};

}  // namespace orvel
