#pragma once
// The camera moves of a navigation drag (orbit, pan to a grabbed point, zoom, roll, two-finger
// gestures) and the handlers that pick them by mode. They work only through
// ViewportCameraControl and CameraScene, in single precision; a non-finite delta, position or
// speed moves nothing.

#include <cstdint>
#include <optional>

#include "base/duration.h"
#include "camera/viewport_camera.h"

namespace orvel {

enum class NavigationMode : std::uint8_t { Rotate = 0, Pan = 1, Zoom = 2, Roll = 3 };

// A key (SDL scan code) or mouse button (0 left, 1 right, 2 middle) that must be held.
struct InputBinding {
  std::uint32_t code = 0;
  bool is_key = true;
  std::uint16_t modifiers = 0;  // carried, not tested
  friend bool operator==(const InputBinding&, const InputBinding&) = default;
};

// Every panel gets these values; nothing changes them afterwards.
struct ControllerSettings {
  Duration inertia_duration = Duration::from_nanos(3'000'000'000);
  Duration travel_duration = Duration::from_secs_f32(0.2f);
  float pointer_inertia = 1.0f;
  float touch_inertia = 1.0f;
  float rotation_speed = 0.5f;  // any value is tolerated: a non-finite one stops orbits
  float zoom_speed = 0.5f;
  float zoom_step = 0.1f;
  bool turntable = false;
  std::optional<InputBinding> activate_binding = InputBinding{44, true};
  std::optional<InputBinding> roll_binding;
  std::optional<InputBinding> zoom_in_binding;
  std::optional<InputBinding> zoom_out_binding;
  std::optional<InputBinding> rotate_binding = InputBinding{44, true};
  std::optional<InputBinding> zoom_binding = InputBinding{224, true};
  std::optional<InputBinding> pan_binding = InputBinding{225, true};
  // 0: any pointer press drags; 1: only pointer `activation_button`; 2: a held mode drags.
  std::uint8_t activation = 0;
  std::uint8_t activation_button = 0;
  bool scroll_enabled = true;
};

// One drag step: the grabbed point (filled in by pivot resolution), the pointer position in
// panel pixels and its movement since the previous step.
struct DragContext {
  std::optional<Vec3>& pivot;
  const ControllerSettings& settings;
  Vec2 position;
  Vec2 delta;
};

// The camera moves.
void orbit_turntable(CameraScene& scene, const DragContext& context);
void orbit_trackball(CameraScene& scene, const DragContext& context);
// Brings the pivot back under the pointer and makes it the orbit origin.
void pan_to_pivot(CameraScene& scene, const DragContext& context);
// Zooms by the vertical delta towards the pivot; a perspective camera never passes it.
void zoom_to_pivot(CameraScene& scene, const DragContext& context);
// One wheel notch or zoom button: amount × factor of the distance to the orbit origin (or of
// the orthographic size); a perspective camera never passes the origin.
void zoom_step(ViewportCameraControl& camera, float amount, float factor);
// Turns the view about its axis by the pointer's movement around the viewport centre.
void roll_about_view_axis(CameraScene& scene, const DragContext& context);

// Turns the moves of one drag into camera changes; made fresh for every drag.
class NavigationHandler {
 public:
  virtual ~NavigationHandler() = default;
  virtual void begin(CameraScene& scene) = 0;
  virtual void drag(CameraScene& scene, NavigationMode mode, const DragContext& context) = 0;
  virtual void two_finger_drag(CameraScene& scene, const DragContext& a, const DragContext& b) = 0;
};

// The two fingers' twist at the first two-finger step of a drag; later steps turn the view by
// the change from it. Kept apart from its value, which may well be exactly 0.
struct TwistState {
  float twist_offset = 0;
  bool started = false;
};

class TrackballNavigation final : public NavigationHandler {
 public:
  void begin(CameraScene&) override { twist = {}; }
  void drag(CameraScene& scene, NavigationMode mode, const DragContext& context) override;
  void two_finger_drag(CameraScene& scene, const DragContext& a, const DragContext& b) override;

  TwistState twist;
};

// Orbits about the world's vertical axis and never over the poles; ignores roll.
class TurntableNavigation final : public NavigationHandler {
 public:
  void begin(CameraScene&) override {}
  void drag(CameraScene& scene, NavigationMode mode, const DragContext& context) override;
  void two_finger_drag(CameraScene& scene, const DragContext& a, const DragContext& b) override;
};

// The two-finger gesture: pinch and pan (and, given a twist state, twist) so that the grabbed
// points stay under the fingers. Both pivots must be present.
void two_finger_gesture(CameraScene& scene, const DragContext& a, const DragContext& b,
                        TwistState* twist);

}  // namespace orvel
