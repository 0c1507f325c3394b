/*
 * Runs one frame of navigation: it first drops drags whose pointers are no longer active, then
 * advances coasting or travel, and finally refits the clip planes. The result tells whether any of
 * these steps wants a redraw.
 */
#include <algorithm>

#include "tick.h"

namespace orvel {
namespace {

bool track_active(const InputState& parser, std::uint8_t track_id) {
  const InputTrack* track = parser.track(track_id);
  return track && track->contact.active();
}

}  // namespace

bool tick_camera_navigation(CameraController& controller, CameraScene& scene,
                            Duration frame_time) {
  bool redraw = false;
  if (const InputState* parser = scene.track_parser()) {
    // A gizmo drag whose pointer vanished (cancelled by the platform) never gets its end event.
    if (const auto* gizmo = std::get_if<ControlState::GizmoDrag>(&controller.state.value);
        gizmo && !track_active(*parser, gizmo->track)) {
      scene.set_navigation_state(NavigationPhase::Ended);
      controller.state.value = ControlState::Idle{};
      redraw = true;
    }
    const std::size_t removed = std::erase_if(controller.touches, [&](const TouchEntry& t) {
      return !track_active(*parser, t.track);
    });
    if (removed > 0) redraw |= controller.end_touch_drag(scene);
  }
  // The state is looked up afresh, since the clean-up above may have replaced it.
  if (std::holds_alternative<ControlState::Inertia>(controller.state.value))
    redraw |= camera_detail::tick_inertia(controller, scene, frame_time);
  else if (std::holds_alternative<ControlState::Travel>(controller.state.value))
    redraw |= camera_detail::tick_travel(controller, scene, frame_time);
  // Fitting last uses the pose this frame ends with. The `|=` doesn't short-circuit, so the fit
  // runs even when a redraw is already due.
  redraw |= fit_clip_planes(scene);
  return redraw;
}

// Expresses a 2D camera as an orthographic one at z 0 looking down -z.
model::Camera published_camera(const model::Camera2D& camera) {
  model::Camera out;
  out.position = {camera.position[0], camera.position[1], 0};
  out.forward = {0, 0, -1};
  out.up = {camera.up[0], camera.up[1], 0};
  out.near = 0;
  out.far = 1;
  out.projection = ProjectionType::orthographic(camera.size);
  return out;
}

}  // namespace orvel
