/*
 * Turns pointer, touch, button and scroll input into camera moves. handle_pointer_input is the
 * entry: it updates the finger list, reads the held mode, passes the input to its handler and then
 * refits the clip planes. A drag goes from Idle to Drag, where a handler made for that drag
 * applies each step, and ends in inertia or back in Idle. Scrolls bypass that state and keep their
 * own grabbed point. Handlers return whether the input was used, which decides if the scene is
 * told of a move.
 */
#include "camera/camera_controller.h"

#include <algorithm>
#include <cmath>

#include "controller/rotation.h"
#include "toolkit/platform.h"

namespace orvel {
namespace {

// In panel pixels, measured from the previous scroll that was applied.
constexpr float kScrollRegrabDistance = 50.0f;
// Pixels a finger must travel in total before it turns an axis view.
constexpr float kAxisViewRotateGate = 12.0f;
// One horizontal wheel notch pans a 2D view by this many panel pixels.
constexpr float kWheelPanPixels = 40.0f;
// Lower limit of the 2D view size, so that repeated zooming in never reaches zero.
constexpr float kMinWheelSize = 0.001f;

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
Vec2 minus(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
bool is_zero(Vec2 v) { return v.x == 0.0f && v.y == 0.0f; }

std::uint8_t touch_track(std::uint8_t pointer_id) {
  // Finger tracks start at 5 because pointer_track() hands out 0 to 4 to the other devices.
  return static_cast<std::uint8_t>(pointer_id + 5);
}

bool matches(const std::optional<InputBinding>& binding, std::uint32_t code, bool is_key) {
  // An unset binding matches nothing. Key and button codes overlap, so is_key must agree as well.
  return binding && binding->code == code && binding->is_key == is_key;
}

bool held(const std::optional<InputBinding>& binding) { return binding && is_held(*binding); }

// Null unless a drag is running and its gesture is a T, so one call tests both.
template <typename T>
T* drag_as(ControlState& state) {
  auto* drag = std::get_if<ControlState::Drag>(&state.value);
  return drag ? std::get_if<T>(&drag->gesture) : nullptr;
}

}  // namespace

bool is_held(const InputBinding& binding) {
  return input_state_query().is_pressed(
      {binding.is_key ? InputKind::Keyboard : InputKind::Mouse, binding.code});
}

// The order of the tests sets the priority. By default code 44 is both the activation and the
// rotate binding: held alone it rotates, with 225 it pans, with 224 it zooms, and with both it
// rolls. An unset activation binding blocks nothing.
std::optional<NavigationMode> held_navigation_mode(const ControllerSettings& s) {
  if (s.activate_binding && !is_held(*s.activate_binding)) return std::nullopt;
  if (held(s.roll_binding)) return NavigationMode::Roll;
  const bool pan = held(s.pan_binding);
  const bool zoom = held(s.zoom_binding);
  if (pan && zoom) return NavigationMode::Roll;
  if (pan) return NavigationMode::Pan;
  if (zoom) return NavigationMode::Zoom;
  if (held(s.rotate_binding)) return NavigationMode::Rotate;
  return std::nullopt;
}

std::uint8_t pointer_track(std::uint8_t device, std::uint8_t pointer_id) {
  // Device 0 uses tracks 0 to 2, and ids above 2 share track 2. Other devices get 3 for their
  // first pointer and 4 for the rest.
  if (device == 0) return std::min<std::uint8_t>(pointer_id, 2);
  return pointer_id == 0 ? 3 : 4;
}

// Keeps the fingers whose track is still in contact, in the order they landed. Without a parser
// the result is empty, which callers treat as no finger down.
std::vector<TouchEntry> collect_touch_positions(const std::vector<TouchEntry>& touches,
                                                const InputState* parser) {
  std::vector<TouchEntry> out;
  if (!parser) return out;
  for (const TouchEntry& t : touches) {
    const InputTrack* track = parser->track(t.track);
    if (track && track->contact.active()) out.push_back(t);
  }
  return out;
}

// Fills the pivot once and then leaves it for the rest of the gesture. It tries the surface under
// the pixel, then the view-facing plane through the orbit origin, then the one just ahead of the
// eye. The pivot can still be empty afterwards.
void resolve_pivot(std::optional<Vec3>& pivot, Vec2 position, CameraScene& scene) {
  if (pivot) return;
  if (auto hit = scene.pick_point(position.x, position.y)) {
    pivot = hit;
    return;
  }
  ViewportCameraControl& camera = scene.camera();
  const auto [w, h] = scene.viewport_size();
  const Ray ray = camera.pixel_ray(w, h, position.x, position.y);
  // Column 2 of the transform points backwards, so its negative is the viewing direction and the
  // plane normal.
  const Vec3 n = normalize_or_zero(camera_detail::column(camera.transform(), 2)) * -1.0f;
  const float denominator = n.dot(ray.direction);
  // Written as a negated comparison so that a NaN also leaves here, along with rays almost
  // parallel to the plane.
  if (!(std::fabs(denominator) >= 1e-6f)) return;
  const Vec3 eye = camera.position();
  const Vec3 forward = camera.forward();
  const float t = n.dot(camera.origin() - ray.origin) / denominator;
  const Vec3 on_origin_plane = ray.origin + ray.direction * t;
  // The origin's plane counts only in front of the eye. With the eye at z = 5 looking along -z, an
  // origin at z = 0 gives t = 5 and is used; one at z = 9 gives t = -4 and falls through.
  if (t >= 0.0f && (on_origin_plane - eye).dot(forward) > 0.0f) {
    pivot = on_origin_plane;
    return;
  }
  // The fallback plane lies one forward vector ahead of the eye, at z = 4 in that example, where
  // t2 = 1.
  const float t2 = n.dot(eye + forward - ray.origin) / denominator;
  if (t2 >= 0.0f) pivot = ray.origin + ray.direction * t2;
}

bool CameraController::handle_pointer_input(const CameraInput& input, CameraScene& scene) {
  if (const auto* p = std::get_if<CameraPointerInput>(&input); p && p->device == 2) {
    const std::uint8_t track = touch_track(p->pointer_id);
    auto same = [&](const TouchEntry& e) { return e.track == track; };
    if (p->phase == 0) {
      // A second press of a listed finger is ignored, so each track appears at most once.
      if (finite(p->position) && std::none_of(touches.begin(), touches.end(), same))
        touches.push_back({track, p->position});
    } else if (p->phase == 1) {
      auto it = std::find_if(touches.begin(), touches.end(), same);
      if (it != touches.end() && finite(p->position)) it->position = p->position;
    } else if (p->phase >= 3) {
      // The lifted finger leaves the list before handle_touch runs, so the count taken there
      // covers only the remaining ones.
      std::erase_if(touches, same);
    }
  }
  // Read again for every input, as keys may change between events. A pointer drag keeps the mode
  // it started with.
  mode = held_navigation_mode(settings);

  bool handled = false;
  if (const auto* p = std::get_if<CameraPointerInput>(&input))
    handled = p->device == 2 ? handle_touch(*p, scene) : handle_pointer(*p, scene);
  else if (const auto* b = std::get_if<CameraButtonInput>(&input))
    handled = handle_button(*b, scene);
  else if (const auto* s = std::get_if<CameraScrollInput>(&input))
    handled = settings.scroll_enabled && handle_scroll(*s, scene);
  if (handled) scene.set_navigation_state(NavigationPhase::Moved);
  // Runs for unhandled input too.
  fit_clip_planes(scene);
  return handled;
}

bool CameraController::handle_pointer(const CameraPointerInput& p, CameraScene& scene) {
  // A pointer without a place (NaN from a broken device) moves nothing.
  if (!finite(p.position)) return false;
  if (settings.activation == 1 && p.pointer_id != settings.activation_button) return false;
  // False during a touch drag, so the mouse can neither move nor end one.
  const bool pointer_drag = drag_as<ControlState::PointerDrag>(state) != nullptr;
  // Here the held keys drive the drag and the phase is ignored: the first event with a mode held
  // begins it, and the first without one ends it.
  if (settings.activation == 2) {
    if (!mode) return pointer_drag && end_pointer_drag(p, scene);
    if (std::holds_alternative<ControlState::Idle>(state.value))
      return begin_pointer_drag(p.position, scene);
    return pointer_drag && move_pointer_drag(p.position, scene);
  }
  switch (p.phase) {
    case 0:
      // Only a running drag blocks a new one; a press during inertia replaces the inertia.
      if (!mode || std::holds_alternative<ControlState::Drag>(state.value)) return false;
      return begin_pointer_drag(p.position, scene);
    case 1: return pointer_drag && move_pointer_drag(p.position, scene);
    case 2: return false;
    default: return pointer_drag && end_pointer_drag(p, scene);
  }
}

// Must be called before the state becomes Drag, because it looks at the old state to decide
// whether to announce a start.
std::unique_ptr<NavigationHandler> CameraController::start_handler(CameraScene& scene) {
  std::unique_ptr<NavigationHandler> handler;
  if (settings.turntable)
    handler = std::make_unique<TurntableNavigation>();
  else
    handler = std::make_unique<TrackballNavigation>();
  handler->begin(scene);
  // A drag that takes over from inertia continues the same navigation and sends no second Started.
  if (std::holds_alternative<ControlState::Idle>(state.value))
    scene.set_navigation_state(NavigationPhase::Started);
  return handler;
}

bool CameraController::begin_pointer_drag(Vec2 position, CameraScene& scene) {
  // A miss is kept as empty; the first move then resolves the pivot at its own position.
  const std::optional<Vec3> pivot = scene.pick_point(position.x, position.y);
  auto handler = start_handler(scene);
  // Needs a held mode, which both callers have checked. Copying it fixes the mode for the whole
  // drag.
  state.value = ControlState::Drag{std::move(handler),
                                   ControlState::PointerDrag{pivot, position, *mode}};
  return true;
}

bool CameraController::move_pointer_drag(Vec2 position, CameraScene& scene) {
  auto& drag = std::get<ControlState::Drag>(state.value);
  auto& pointer = std::get<ControlState::PointerDrag>(drag.gesture);
  const Vec2 delta = minus(position, pointer.last_position);
  // An unmoved pointer reports false, so no move is announced.
  if (is_zero(delta)) return false;
  resolve_pivot(pointer.pivot, position, scene);
  // The context refers to the pivot stored in the drag, so whatever the handler does to it carries
  // over to the next step.
  drag.handler->drag(scene, pointer.mode, {pointer.pivot, settings, position, delta});
  pointer.last_position = position;
  return true;
}

bool CameraController::end_pointer_drag(const CameraPointerInput& p, CameraScene& scene) {
  const auto& drag = std::get<ControlState::Drag>(state.value);
  // Only rotation can coast. Other modes, or a rotation for which start_inertia returns nothing,
  // finish at once.
  if (std::get<ControlState::PointerDrag>(drag.gesture).mode == NavigationMode::Rotate) {
    if (auto inertia = start_inertia(scene, pointer_track(p.device, p.pointer_id),
                                     settings.pointer_inertia)) {
      state.value = *inertia;
      return true;
    }
  }
  finish(scene);
  return true;
}

void CameraController::finish(CameraScene& scene) {
  scene.set_navigation_state(NavigationPhase::Ended);
  state.value = ControlState::Idle{};
}

bool CameraController::handle_touch(const CameraPointerInput& p, CameraScene& scene) {
  // Tested before the position, so a finger lifted with a non-finite position still ends its drag.
  if (p.phase >= 3) return end_touch_drag(scene);
  if (!finite(p.position)) return false;
  const std::vector<TouchEntry> active = collect_touch_positions(touches, scene.track_parser());
  const std::size_t n = active.size();
  if (p.phase == 0) {
    if (n == 0) return false;
    if (auto* drag = std::get_if<ControlState::Drag>(&state.value)) {
      if (n >= 2 && std::holds_alternative<ControlState::OneFingerDrag>(drag->gesture)) {
        // The second finger changes only the gesture. The handler stays, while the pivots start
        // afresh.
        drag->gesture = ControlState::TwoFingerDrag{};
        return true;
      }
      return false;
    }
    auto handler = start_handler(scene);
    if (n == 1)
      state.value = ControlState::Drag{
          std::move(handler),
          ControlState::OneFingerDrag{std::nullopt, touch_track(p.pointer_id), p.position, 0}};
    else
      state.value = ControlState::Drag{std::move(handler), ControlState::TwoFingerDrag{}};
    return true;
  }
  if (p.phase != 1) return false;
  auto* drag = std::get_if<ControlState::Drag>(&state.value);
  if (!drag) return false;
  if (auto* two = std::get_if<ControlState::TwoFingerDrag>(&drag->gesture)) {
    if (n < 2) return false;
    // The deltas stay zero, because this gesture works from the pivots and the fingers' current
    // positions.
    DragContext a{two->pivots[0], settings, active[0].position, {}};
    DragContext b{two->pivots[1], settings, active[1].position, {}};
    resolve_pivot(a.pivot, a.position, scene);
    resolve_pivot(b.pivot, b.position, scene);
    drag->handler->two_finger_drag(scene, a, b);
    return true;
  }
  auto* one = std::get_if<ControlState::OneFingerDrag>(&drag->gesture);
  if (!one || n < 1) return false;
  // The first finger on the list steers, whichever finger sent the event.
  const Vec2 position = active[0].position;
  const Vec2 delta = minus(position, one->last_position);
  if (is_zero(delta)) return false;
  // Adds up the path length, so moving back and forth counts too.
  one->distance += length(delta);
  // An axis view keeps still until the finger clearly means to turn it.
  if (scene.camera().has_projection_override() && one->distance < kAxisViewRotateGate) {
    // The withheld movement is dropped, not saved up. Steps of 5, 5 and 3 pixels total 13, so only
    // the third turns the view, by 3 pixels and without a jump.
    one->last_position = position;
    return false;
  }
  resolve_pivot(one->pivot, position, scene);
  // One finger rotates regardless of the held keys.
  drag->handler->drag(scene, NavigationMode::Rotate, {one->pivot, settings, position, delta});
  one->last_position = position;
  return true;
}

bool CameraController::end_touch_drag(CameraScene& scene) {
  auto* drag = std::get_if<ControlState::Drag>(&state.value);
  if (!drag || std::holds_alternative<ControlState::PointerDrag>(drag->gesture)) return false;
  const std::vector<TouchEntry> active = collect_touch_positions(touches, scene.track_parser());
  const std::size_t n = active.size();
  const bool two_fingers = std::holds_alternative<ControlState::TwoFingerDrag>(drag->gesture);
  if (n == 1 && two_fingers) {
    // The remaining finger restarts from where it is now, with no pivot and no travelled distance,
    // so the view does not jump.
    drag->gesture =
        ControlState::OneFingerDrag{std::nullopt, active[0].track, active[0].position, 0};
  } else if (n >= 2 && !two_fingers) {
    drag->gesture = ControlState::TwoFingerDrag{};
  } else if (n == 0) {
    // Only a one-finger drag can end in inertia; a two-finger drag whose fingers are all gone
    // finishes directly.
    if (const auto* one = std::get_if<ControlState::OneFingerDrag>(&drag->gesture)) {
      if (auto inertia = start_inertia(scene, one->track, settings.touch_inertia)) {
        state.value = *inertia;
        return true;
      }
    }
    finish(scene);
  }
  return true;
}

bool CameraController::handle_button(const CameraButtonInput& b, CameraScene& scene) {
  // Zoom steps happen on the press only, so one click does not count twice.
  if (b.released) return false;
  float amount = 0;
  if (matches(settings.zoom_in_binding, b.code, b.is_key))
    amount = 1;
  else if (matches(settings.zoom_out_binding, b.code, b.is_key))
    amount = -1;
  else
    return false;
  zoom_step(scene.camera(), amount, settings.zoom_step);
  return true;
}

bool CameraController::handle_scroll(const CameraScrollInput& s, CameraScene& scene) {
  // Only a scroll that moved the camera counts: anything else would redraw the panel for nothing.
  const ViewportCameraControl& camera = scene.camera();
  // Taken by value before the move, while camera stays a live reference and shows the new pose
  // afterwards.
  const Mat4 transform = camera.transform();
  const ProjectionType projection = camera.projection();
  if (!move_by_scroll(s, scene)) return false;
  // The projection is compared as well, because an orthographic zoom can change the size and leave
  // the pose alone.
  return camera.transform().m != transform.m || !(camera.projection() == projection);
}

// Kind 0 is the wheel, which steps the zoom or goes to wheel_2d; kind 1 pans by both deltas and
// kind 2 zooms by dx. Other kinds are ignored.
bool CameraController::move_by_scroll(const CameraScrollInput& s, CameraScene& scene) {
  if (!finite(s.position) || !std::isfinite(s.dx) || !std::isfinite(s.dy)) return false;
  std::uint32_t kind = s.kind;
  if (kind == 0) {
    if (!scene.camera().is_3d()) return wheel_2d(s, scene);
    if (s.dy == 0.0f) return false;
    zoom_step(scene.camera(), s.dy, settings.zoom_step);
    return true;
  }
  if (kind != 1 && kind != 2) return false;
  if (kind == 1 && s.dx == 0.0f && s.dy == 0.0f) return false;
  if (kind == 2 && s.dx == 0.0f) return false;
  // Nearby scrolls keep the same grabbed point, so a continuous gesture does not switch surfaces
  // midway; a jump of more than 50 pixels grabs anew.
  if (length(minus(s.position, last_scroll_position)) > kScrollRegrabDistance) scroll_pivot.reset();
  // zoom_to_pivot reads the vertical delta, so the amount in dx moves to y for kind 2.
  const Vec2 delta = kind == 1 ? Vec2{s.dx, s.dy} : Vec2{0, s.dx};
  const DragContext context{scroll_pivot, settings, s.position, delta};
  // The context holds a reference to scroll_pivot, so the point resolved here is visible through
  // it.
  resolve_pivot(scroll_pivot, s.position, scene);
  if (kind == 1)
    pan_to_pivot(scene, context);
  else
    zoom_to_pivot(scene, context);
  last_scroll_position = s.position;
  return true;
}

// As in every 2D editor: the vertical wheel zooms about the point under the pointer, the
// horizontal wheel pans the view sideways.
bool CameraController::wheel_2d(const CameraScrollInput& s, CameraScene& scene) {
  ViewportCameraControl& camera = scene.camera();
  const auto [w, h] = scene.viewport_size();
  if (s.dy != 0.0f) {
    const float size = camera.projection().parameter();
    // The share of the size left after one notch. A step of 0.1 keeps 0.9, so size 10 becomes 9
    // for dy = 1 and about 11.1 for dy = -1. The clamp keeps the base positive and below 1, so the
    // direction cannot flip.
    const float kept = std::clamp(1.0f - settings.zoom_step, 0.05f, 0.95f);
    const float next = std::fmax(size * std::pow(kept, s.dy), kMinWheelSize);
    if (std::isfinite(next) && next != size) {
      // The shift between the two rays puts the same world point back under the pointer. Halfway
      // to the right edge, size 10 shows x = 2.5 and size 9 shows 2.25, so the camera moves by
      // 0.25.
      const Vec3 before = camera.pixel_ray(w, h, s.position.x, s.position.y).origin;
      camera.set_projection(ProjectionType::orthographic(next));
      const Vec3 after = camera.pixel_ray(w, h, s.position.x, s.position.y).origin;
      camera.set_position(camera.position() + before - after);
    }
  }
  if (s.dx != 0.0f) {
    // Two pixels 40 apart give the pan step in world units, including the view's zoom and roll.
    // With size 10 across 800 pixels it is 0.5.
    const Vec3 a = camera.pixel_ray(w, h, 0.0f, 0.0f).origin;
    const Vec3 b = camera.pixel_ray(w, h, kWheelPanPixels, 0.0f).origin;
    camera.set_position(camera.position() + (b - a) * s.dx);
  }
  // Returned even when the size stayed the same; handle_scroll compares the camera to find out
  // whether it moved.
  return true;
}

}  // namespace orvel
