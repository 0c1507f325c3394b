#pragma once
// The camera controller of one viewport panel: turns pointer drags, touch gestures, scroll
// gestures and zoom buttons into orbit, pan, zoom and roll moves of the panel's camera.
// Kept for the panel's life, never saved. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/duration.h"
#include "camera/navigation.h"
#include "camera/viewport_camera.h"

namespace orvel {

// The input events the controller reads, as the viewport panel produces them.
struct CameraPointerInput {
  Vec2 position;  // panel pixels
  std::uint8_t pointer_id = 0;
  std::uint8_t phase = 0;   // 0 pressed, 1 moved, 2 ignored, 3 or more released
  std::uint8_t device = 0;  // 0 mouse, 1 pen, 2 touch
};
struct CameraButtonInput {
  std::uint32_t code = 0;
  bool is_key = true;
  bool released = false;
};
struct CameraUnreadInput {};
struct CameraTextInput {
  std::string text;
};
struct CameraScrollInput {
  std::uint32_t kind = 0;  // 0 wheel, 1 pan, 2 magnify
  float dx = 0;
  float dy = 0;
  Vec2 position;
};
using CameraInput = std::variant<CameraPointerInput, CameraButtonInput, CameraUnreadInput,
                                 CameraTextInput, CameraScrollInput>;

struct ControlState {
  struct PointerDrag {
    std::optional<Vec3> pivot;
    Vec2 last_position;
    NavigationMode mode = NavigationMode::Rotate;
  };
  struct OneFingerDrag {
    std::optional<Vec3> pivot;
    std::uint8_t track = 0;
    Vec2 last_position;
    float distance = 0;
  };
  struct TwoFingerDrag {
    std::array<std::optional<Vec3>, 2> pivots;
  };
  struct Drag {
    std::unique_ptr<NavigationHandler> handler;
    std::variant<PointerDrag, OneFingerDrag, TwoFingerDrag> gesture;
  };
  struct GizmoDrag {
    std::uint8_t track = 0;
  };
  struct Inertia {
    Duration elapsed;
    Vec2 velocity;  // panel pixels per second
    float decay = 1.0f;
    float travelled = 0;
  };
  struct Travel {
    Duration elapsed;
    Mat4 start, target;
    Vec3 start_origin, target_origin;
  };
  struct Idle {};

  std::variant<Idle, Drag, GizmoDrag, Inertia, Travel> value;
};

struct TouchEntry {
  std::uint8_t track = 0;
  Vec2 position;
};

class CameraController {
 public:
  // Applies one input event; true when it was handled. Stops the program with "Platform input
  // state not initialized" when the platform's held-key query was never set up.
  bool handle_pointer_input(const CameraInput& input, CameraScene& scene);
  // A touch drag reacts to released or vanished fingers; false outside a touch drag.
  bool end_touch_drag(CameraScene& scene);
  // Starts a travel that brings the box into view without turning the camera. A box with a
  // non-finite corner is ignored.
  void frame_bounding_box(CameraScene& scene, const Bounds3& box);

  ControlState state;
  ControllerSettings settings;
  std::optional<Vec3> scroll_pivot;
  Vec2 last_scroll_position;
  std::vector<TouchEntry> touches;  // in the order of their press
  std::optional<NavigationMode> mode;

 private:
  bool handle_pointer(const CameraPointerInput& p, CameraScene& scene);
  bool handle_touch(const CameraPointerInput& p, CameraScene& scene);
  bool handle_button(const CameraButtonInput& b, CameraScene& scene);
  bool handle_scroll(const CameraScrollInput& s, CameraScene& scene);
  bool move_by_scroll(const CameraScrollInput& s, CameraScene& scene);
  bool wheel_2d(const CameraScrollInput& s, CameraScene& scene);
  bool begin_pointer_drag(Vec2 position, CameraScene& scene);
  bool move_pointer_drag(Vec2 position, CameraScene& scene);
  bool end_pointer_drag(const CameraPointerInput& p, CameraScene& scene);
  std::unique_ptr<NavigationHandler> start_handler(CameraScene& scene);
  void finish(CameraScene& scene);
};

// Whether a binding's key or button is held right now, through the platform's query.
bool is_held(const InputBinding& binding);

// The navigation mode the held bindings select, or none.
std::optional<NavigationMode> held_navigation_mode(const ControllerSettings& settings);

// The track of a mouse or pen pointer: mouse button b on min(b, 2), pen 0 on 3, other pens on 4.
std::uint8_t pointer_track(std::uint8_t device, std::uint8_t pointer_id);

// The touches whose tracks the parser holds as active, in list order; none without a parser.
std::vector<TouchEntry> collect_touch_positions(const std::vector<TouchEntry>& touches,
                                                const InputState* parser);

// Advances one panel's navigation by a frame's elapsed time: ends gizmo drags and touch drags
// whose tracks vanished, moves inertia and travel on, and fits the clip planes. True when the
// panel should redraw.
bool tick_camera_navigation(CameraController& controller, CameraScene& scene, Duration frame_time);

// The coasting that follows a released rotation: the track's velocity times the factor, each
// component limited to ±1000 px/s. None without a parser, track or contact.
std::optional<ControlState::Inertia> start_inertia(CameraScene& scene, std::uint8_t track,
                                                   float factor);

// Sets near and far around the visible scene (an orthographic camera inside it steps back);
// true, with `Moved` reported, when the planes changed. Nothing without visible bounds.
bool fit_clip_planes(CameraScene& scene);

// A 2D camera as the renderer takes it: orthographic of the same size on the z = 0 plane.
model::Camera published_camera(const model::Camera2D& camera);

// Fills an absent pivot: the picked point under the position, else where the pixel ray meets
// the plane through the orbit origin facing the camera (when in front of it), else the parallel
// plane one forward step ahead of the eye.
void resolve_pivot(std::optional<Vec3>& pivot, Vec2 position, CameraScene& scene);

}  // namespace orvel
