#pragma once
// The per-frame steps of the navigation tick, one per timed state.

#include <memory>

#include "camera/camera_controller.h"

namespace orvel::camera_detail {

// A handler of the configured kind, without its begin step.
std::unique_ptr<NavigationHandler> make_handler(const ControllerSettings& settings);

// Both require the matching state and stop the program otherwise; true when the panel redraws.
bool tick_inertia(CameraController& controller, CameraScene& scene, Duration frame_time);
bool tick_travel(CameraController& controller, CameraScene& scene, Duration frame_time);

}  // namespace orvel::camera_detail
