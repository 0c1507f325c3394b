/*
 * Lets a view coast after a drag is released. Starting reads the velocity of a track and returns
 * an Inertia state for the caller to store. Each tick then decays that velocity, hands the
 * resulting pixel step to a navigation handler as a rotate drag, and returns the controller to
 * Idle once the time is used up or the motion is too slow.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/fatal.h"
#include "tick.h"

namespace orvel {
namespace {

constexpr float kMaxInertiaSpeed = 1000.0f;  // px/s, each component
constexpr float kStopSpeed = 5.0f;           // px/s
constexpr float kDecayPerSecond = 0.00002f;  // velocity kept after one second
constexpr float kAxisViewRotateGate = 12.0f;

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Assigning Idle destroys the Inertia value, so a pointer into it dangles afterwards and the tick
// must return right after this call.
void end(CameraController& controller, CameraScene& scene) {
  scene.set_navigation_state(NavigationPhase::Ended);
  controller.state.value = ControlState::Idle{};
}

}  // namespace

std::optional<ControlState::Inertia> start_inertia(CameraScene& scene, std::uint8_t track_id,
                                                   float factor) {
  std::printf("Trying to start inertia for track_id: %u\n", static_cast<unsigned>(track_id));
  const InputState* parser = scene.track_parser();
  if (!parser) return std::nullopt;
  std::printf("Got track parser\n");
  const InputTrack* track = parser->track(track_id);
  if (!track) return std::nullopt;
  std::printf("Got track state for track_id: %u\n", static_cast<unsigned>(track_id));
  // A released pointer's samples live on in the copy taken at its release.
  const TrackContact* contact = track->contact.active() ? &track->contact
                                : track->last_contact   ? &*track->last_contact
                                                        : nullptr;
  if (!contact) return std::nullopt;
  std::printf("Got last active pointer track for track_id: %u, position: (%g, %g)\n",
              static_cast<unsigned>(track_id), contact->current.x, contact->current.y);
  const auto [vx, vy] = track_velocity(*contact, parser->now());
  Vec2 velocity{vx * factor, vy * factor};
  std::printf("Creating inertia with velocity: (%g, %g)\n", velocity.x, velocity.y);
  // Symmetric, so a fling coasts alike in every direction.
  velocity.x = std::clamp(velocity.x, -kMaxInertiaSpeed, kMaxInertiaSpeed);
  // Components are limited separately, so a fast fling can change direction: (2000, 500) becomes
  // (1000, 500).
  velocity.y = std::clamp(velocity.y, -kMaxInertiaSpeed, kMaxInertiaSpeed);
  std::fflush(stdout);
  return ControlState::Inertia{Duration{}, velocity, 1.0f, 0.0f};
}

namespace camera_detail {

std::unique_ptr<NavigationHandler> make_handler(const ControllerSettings& settings) {
  if (settings.turntable) return std::make_unique<TurntableNavigation>();
  return std::make_unique<TrackballNavigation>();
}

bool tick_inertia(CameraController& controller, CameraScene& scene, Duration frame_time) {
  auto* inertia = std::get_if<ControlState::Inertia>(&controller.state.value);
  if (!inertia)
    fatal(
        "internal error: entered unreachable code: tick_inertia called but control state is not "
        "Inertia");
  // Elapsed time is tested before this frame is added, so the frame that crosses the limit still
  // gets its full step.
  if (inertia->elapsed >= controller.settings.inertia_duration || inertia->decay <= 0.0f) {
    end(controller, scene);
    return true;
  }
  const float t = frame_time.as_secs_f32();
  if (!(t > 0.0f)) return false;
  // The exponent scales with time, so two 8 ms frames slow the motion as much as one of 16 ms. At
  // decay 1, 16 ms keeps about 0.84: 1000 px/s becomes 841 and the step is about 13.5 px.
  const float keep = std::pow(kDecayPerSecond, t * inertia->decay);
  const Vec2 velocity{inertia->velocity.x * keep, inertia->velocity.y * keep};
  if (length(velocity) < kStopSpeed) {
    end(controller, scene);
    return true;
  }
  const Vec2 step{velocity.x * t, velocity.y * t};
  // An axis view keeps still until the coasting path clearly means to turn it.
  if (!(scene.camera().has_projection_override() && inertia->travelled < kAxisViewRotateGate)) {
    auto handler = make_handler(controller.settings);
    // Orbits don't read the pivot. In a 2D view a rotate drag becomes a pan, which returns early
    // without one, so the camera stays put.
    std::optional<Vec3> pivot;
    handler->drag(scene, NavigationMode::Rotate, {pivot, controller.settings, {0, 0}, step});
    scene.set_navigation_state(NavigationPhase::Moved);
  }
  // This also runs while an axis view is held still, so the path keeps growing towards the gate. A
  // first step of 13.5 px is held, and the next tick turns the view.
  inertia->velocity = velocity;
  inertia->elapsed = inertia->elapsed.saturating_add(frame_time);
  inertia->travelled += length(step);
  return true;
}

}  // namespace camera_detail
}  // namespace orvel
