/*
 * Passes input events and compass commands to the panels' camera controllers. Each route goes
 * through for_each_panel, which acts on the addressed panels but refreshes clip planes and blit
 * camera for every panel that has a view. Compass drags hold a controller in GizmoDrag from begin
 * to end, while an axis command starts a Travel to the new view. Routing does nothing while the
 * modal is busy.
 */
#include "core/state/viewport/camera_input.h"

#include <algorithm>
#include <cmath>

#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/viewport/editor_camera_scene.h"
#include "mathlib/mat4_ops.h"

namespace orvel {

namespace {

constexpr float kMinAxisViewDistance = 0.0001f;

// Runs the per-panel step over every panel with a view: `act` on the addressed ones, then
// the clip-plane fit and the view's copy of the camera.
template <class Addressed, class Act>
void for_each_panel(EditorState& editor, const InputState* tracks, Addressed&& addressed, Act&& act) {
  auto& panels = editor.model.layout.panels;
  const std::size_t n = std::min(panels.size(), editor.panel_view_states.size());
  for (std::size_t i = 0; i < n; ++i) {
    PanelViewState& view = editor.panel_view_states[i];
    EditorCameraScene scene(editor, panels[i], view, tracks);
    if (addressed(i)) act(view.camera_controller, scene);
    // Runs for panels that were not addressed too. The order matters: the action may move the
    // camera the planes are fitted to, and the blit copy must be taken after both.
    fit_clip_planes(scene);
    view.blit_camera = panel_blit_camera(panels[i]);
  }
}

// Camera-to-world of an eye looking along `forward` (unit) with the given up hint.
Mat4 look_along(Vec3 eye, Vec3 forward, Vec3 up_hint) {
  // The hint must not be parallel to forward: the cross product would then be zero and the matrix
  // would lose its right and up axes. Forward (0,0,-1) with hint (0,1,0) gives right (1,0,0), up
  // (0,1,0) and back (0,0,1), which is no rotation at all.
  const Vec3 right = normalize_or_zero(forward.cross(up_hint));
  const Vec3 up = right.cross(forward);
  const Vec3 back = forward * -1.0f;
  return mat4_from_columns({right.x, right.y, right.z, 0}, {up.x, up.y, up.z, 0}, {back.x, back.y, back.z, 0},
                           {eye.x, eye.y, eye.z, 1});
}

void begin_compass_orbit(CameraController& controller, CameraScene& scene, std::uint8_t track) {
  // The first track keeps the compass until it ends; a second one cannot take over.
  if (std::holds_alternative<ControlState::GizmoDrag>(controller.state.value)) return;
  // A running pointer gesture, coasting or travel gives way to the compass.
  scene.set_navigation_state(NavigationPhase::Started);
  controller.state.value = ControlState::GizmoDrag{track};
}

void move_compass_orbit(CameraController& controller, CameraScene& scene, float dx, float dy) {
  if (!std::holds_alternative<ControlState::GizmoDrag>(controller.state.value)) return;
  // A zero or non-finite step is dropped before it can reach the camera or announce a move.
  if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0.0f && dy == 0.0f)) return;
  std::optional<Vec3> pivot = scene.camera().origin();
  const auto [w, h] = scene.viewport_size();
  // The compass supplies only a movement, so the middle of the viewport serves as the pointer
  // position. The pivot is the orbit origin, not a point under the pointer.
  const Vec2 centre{static_cast<float>(w) * 0.5f, static_cast<float>(h) * 0.5f};
  const DragContext context{pivot, controller.settings, centre, Vec2{dx, dy}};
  if (controller.settings.turntable) {
    orbit_turntable(scene, context);
  } else {
    orbit_trackball(scene, context);
  }
  scene.set_navigation_state(NavigationPhase::Moved);
}

void end_compass_orbit(CameraController& controller, CameraScene& scene, std::uint8_t track) {
  const auto* drag = std::get_if<ControlState::GizmoDrag>(&controller.state.value);
  // The end of a track that does not own the drag is ignored, so lifting a second finger does not
  // stop the first.
  if (!drag || drag->track != track) return;
  scene.set_navigation_state(NavigationPhase::Ended);
  controller.state.value = ControlState::Idle{};
}

// Turns the view to look along an axis about the orbit origin, keeping the eye's distance.
// A positive handle puts the eye on the positive side, looking along the negative axis.
void look_along_axis(CameraController& controller, CameraScene& scene, const CameraGizmoEvent& command) {
  const std::uint8_t axis = command.track_or_axis;
  // Only 0, 1 and 2 name an axis; without this check, larger values would be taken for z below.
  if (axis > 2) return;
  ViewportCameraControl& camera = scene.camera();
  Vec3 direction{};
  (axis == 0 ? direction.x : axis == 1 ? direction.y : direction.z) = command.positive ? -1.0f : 1.0f;
  const Vec3 target = camera.origin();
  const float distance =
      std::max(std::sqrt((camera.position() - target).length_squared()), kMinAxisViewDistance);
  // Checked before the projection or the controller state is touched, so a bad camera pose changes
  // nothing.
  if (!std::isfinite(distance) || !target.is_finite()) return;
  // Looking along y makes the usual +y hint parallel to the view direction, so -z takes its place.
  const Vec3 up = std::fabs(direction.y) > 0.99f ? Vec3{0, 0, -1} : Vec3{0, 1, 0};
  // For the positive x handle, direction is (-1,0,0); with the origin at zero and a distance of 5,
  // the eye goes to (5,0,0) and looks back at the origin.
  const Mat4 goal = look_along(target - direction * distance, direction, up);
  if (command.orthographic) camera.enter_projection_override(target);
  // Read after the projection override, so the travel starts from the pose the camera has by then.
  const Mat4 start = camera.transform();
  if (std::holds_alternative<ControlState::Idle>(controller.state.value)) {
    scene.set_navigation_state(NavigationPhase::Started);
  }
  // The target is given as both the first and the last orbit origin: the eye swings around while
  // the origin stays put.
  controller.state.value = ControlState::Travel{Duration{}, start, goal, target, target};
}

}  // namespace

CameraInput camera_input_of(const InputEvent& event) {
  struct Convert {
    CameraInput operator()(const InputEvent::Pointer& p) const {
      return CameraPointerInput{{p.x, p.y}, p.index, static_cast<std::uint8_t>(p.phase),
                                static_cast<std::uint8_t>(p.kind)};
    }
    CameraInput operator()(const InputEvent::Key& k) const {
      return CameraButtonInput{k.key, k.device == 1, k.state == 1};
    }
    CameraInput operator()(const InputEvent::Shortcut&) const { return CameraUnreadInput{}; }
    CameraInput operator()(const InputEvent::Text& t) const { return CameraTextInput{t.text}; }
    CameraInput operator()(const InputEvent::Wheel& w) const {
      return CameraScrollInput{w.delta_kind, w.delta_x, w.delta_y, {w.x, w.y}};
    }
  };
  // std::visit needs a call for every alternative, so an event kind that no overload of Convert
  // accepts fails to compile here.
  return std::visit(Convert{}, event.value);
}

// Tells whether the camera, not a tool, should get the pointer. A running drag keeps it even after
// the keys that began it are released; otherwise a held activation binding or navigation mode
// claims it.
bool panel_camera_owns_pointer(const EditorState& editor, std::size_t panel) {
  if (editor.modal->busy() || panel >= editor.panel_view_states.size()) return false;
  const CameraController& controller = editor.panel_view_states[panel].camera_controller;
  if (std::holds_alternative<ControlState::Drag>(controller.state.value)) return true;
  const ControllerSettings& settings = controller.settings;
  if (settings.activate_binding && is_held(*settings.activate_binding)) return true;
  return held_navigation_mode(settings).has_value();
}

void route_panel_camera_input(std::size_t panel, EditorState& editor, const InputEvent& event,
                              const InputState* tracks) {
  if (editor.modal->busy()) return;
  const CameraInput input = camera_input_of(event);
  for_each_panel(
      editor, tracks, [panel](std::size_t i) { return i == panel; },
      [&input](CameraController& controller, CameraScene& scene) { controller.handle_pointer_input(input, scene); });
}

void route_camera_input_all_panels(EditorState& editor, const InputEvent& event, const InputState* tracks,
                                   const std::function<void(EditorState&)>& display_blit) {
  if (editor.modal->busy()) return;
  const CameraInput input = camera_input_of(event);
  for_each_panel(
      editor, tracks, [](std::size_t) { return true; },
      [&input](CameraController& controller, CameraScene& scene) { controller.handle_pointer_input(input, scene); });
  // Called once, after all panels have their new blit cameras, so that the callback sees them up
  // to date.
  if (display_blit) display_blit(editor);
}

void apply_panel_camera_command(std::size_t panel, EditorState& editor, const CameraGizmoEvent& command,
                                const InputState* tracks) {
  if (editor.modal->busy()) return;
  const auto& panels = editor.model.layout.panels;
  if (panel >= panels.size() || panel >= editor.panel_view_states.size()) return;
  // Compass commands apply to 3D scenes only. This return and the one above also skip the refresh
  // of the other panels.
  if (panels[panel].content != model::ViewportSceneContent::Scene3d) return;
  for_each_panel(
      editor, tracks, [panel](std::size_t i) { return i == panel; },
      [&command](CameraController& controller, CameraScene& scene) {
        if (!scene.camera().is_3d()) return;
        switch (command.kind) {
          case CameraGizmoEventKind::BeginDrag:
            begin_compass_orbit(controller, scene, command.track_or_axis);
            break;
          case CameraGizmoEventKind::Drag:
            move_compass_orbit(controller, scene, command.dx, command.dy);
            break;
          case CameraGizmoEventKind::EndDrag:
            end_compass_orbit(controller, scene, command.track_or_axis);
            break;
          // Any kind other than the three drag phases is an axis view, and track_or_axis then
          // holds the axis, not a track.
          default:
            look_along_axis(controller, scene, command);
            break;
        }
      });
}

}  // namespace orvel
