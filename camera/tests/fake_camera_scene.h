#pragma once
// A CameraScene without a viewport: one camera, a viewport size, analytic picking (the plane
// z = 0, a sphere, or nothing), optional bounds and track parser, and a log of the navigation
// phases it is told. Also the held keys the controller sees.

#include <memory>
#include <optional>
#include <vector>

#include "camera/viewport_camera.h"

namespace orvel::testing {

struct Sphere {
  Vec3 centre;
  float radius = 1;
};

class FakeCameraScene final : public CameraScene {
 public:
  // The canonical camera: eye (0, 0, 5) looking down -z with +y up, fov 0.55850536, orbit
  // origin at the world origin, an 800 x 600 viewport and nothing to pick.
  FakeCameraScene();
  explicit FakeCameraScene(const model::ViewportCamera3D& camera);
  explicit FakeCameraScene(const model::ViewportCamera2D& camera);

  ViewportCameraControl& camera() override { return *control_; }
  std::pair<std::uint32_t, std::uint32_t> viewport_size() const override { return {width, height}; }
  const InputState* track_parser() const override { return parser; }
  std::optional<Vec3> pick_point(float x, float y) override;
  std::optional<Bounds3> scene_bounds() const override { return bounds; }
  void set_navigation_state(NavigationPhase phase) override { phases.push_back(phase); }

  void pick_plane() { pick_kind_ = Pick::Plane; }
  void pick_sphere(Sphere s) {
    pick_kind_ = Pick::Sphere;
    sphere_ = s;
  }
  void pick_nothing() { pick_kind_ = Pick::Nothing; }
  // Every pixel picks this point, wherever it lies.
  void pick_always(Vec3 p) {
    pick_kind_ = Pick::Fixed;
    fixed_ = p;
  }

  model::ViewportCamera3D camera_3d;
  model::ViewportCamera2D camera_2d;
  std::optional<ProjectionType> projection_override;
  std::uint32_t width = 800;
  std::uint32_t height = 600;
  std::optional<Bounds3> bounds;
  const InputState* parser = nullptr;
  std::vector<NavigationPhase> phases;

 private:
  enum class Pick { Nothing, Plane, Sphere, Fixed };
  std::unique_ptr<ViewportCameraControl> control_;
  Pick pick_kind_ = Pick::Nothing;
  Sphere sphere_;
  Vec3 fixed_;
};

// Keys and buttons the fake platform reports held (scan codes; mouse buttons as 1000 + index).
void hold_keys(std::vector<std::uint32_t> keys);

}  // namespace orvel::testing
