/*
 * Stands in for the viewport and the platform's input state in camera tests. A scene owns its
 * camera data, and its control works on those members, so tests can read in them what the
 * controller changed. Picking is computed from the control's pixel ray, while held keys live in
 * one static list shared by all scenes.
 */
#include "fake_camera_scene.h"

#include <algorithm>
#include <cmath>

#include "toolkit/platform.h"

namespace orvel::testing {
namespace {

std::vector<std::uint32_t>& held_set() {
  static std::vector<std::uint32_t> keys;
  return keys;
}

class FakeInputState final : public InputStateQuery {
 public:
  bool is_pressed(InputId input) const override {
    // The offset keeps mouse button 0 apart from scan code 0 in the one list.
    const std::uint32_t code = input.kind == InputKind::Mouse ? 1000 + input.value : input.value;
    const auto& keys = held_set();
    return std::find(keys.begin(), keys.end(), code) != keys.end();
  }
  bool shift_held() const override { return is_pressed({InputKind::Keyboard, 225}); }
  bool alt_held() const override { return is_pressed({InputKind::Keyboard, 226}); }
  bool ctrl_held() const override { return is_pressed({InputKind::Keyboard, 224}); }
};

model::ViewportCamera3D canonical() {
  model::ViewportCamera3D c;
  c.camera.position = {0, 0, 5};
  c.camera.forward = {0, 0, -1};
  c.camera.up = {0, 1, 0};
  c.camera.projection = ProjectionType::perspective(0.55850536f);
  c.origin = {0, 0, 0};
  return c;
}

}  // namespace

// Replaces the whole list, which outlives the test that set it, so a test that depends on the keys
// has to call this first.
void hold_keys(std::vector<std::uint32_t> keys) {
  fill_input_state_query(std::make_shared<FakeInputState>());
  held_set() = std::move(keys);
}

FakeCameraScene::FakeCameraScene() : FakeCameraScene(canonical()) {}

FakeCameraScene::FakeCameraScene(const model::ViewportCamera3D& camera)
    : camera_3d(camera),
      control_(std::make_unique<ViewportCamera3DControl>(camera_3d, projection_override)) {}

FakeCameraScene::FakeCameraScene(const model::ViewportCamera2D& camera)
    : camera_2d(camera), control_(std::make_unique<ViewportCamera2DControl>(camera_2d)) {}

std::optional<Vec3> FakeCameraScene::pick_point(float x, float y) {
  if (pick_kind_ == Pick::Nothing) return std::nullopt;
  if (pick_kind_ == Pick::Fixed) return fixed_;
  const Ray r = control_->pixel_ray(width, height, x, y);
  if (pick_kind_ == Pick::Plane) {
    if (std::fabs(r.direction.z) < 1e-6f) return std::nullopt;
    const float t = -r.origin.z / r.direction.z;
    if (!(t >= 0.0f)) return std::nullopt;
    return r.origin + r.direction * t;
  }
  // Solves t² + 2bt + c = 0, which assumes a unit direction. From z = 5 looking down -z at a unit
  // sphere on the origin, b = -5, c = 24 and t = 5 - 1 = 4. Only the nearer root counts, so a ray
  // that starts inside the sphere picks nothing.
  const Vec3 oc = r.origin - sphere_.centre;
  const float b = oc.dot(r.direction);
  const float c = oc.length_squared() - sphere_.radius * sphere_.radius;
  const float disc = b * b - c;
  if (!(disc >= 0.0f)) return std::nullopt;
  const float t = -b - std::sqrt(disc);
  if (t < 0.0f) return std::nullopt;
  return r.origin + r.direction * t;
}

}  // namespace orvel::testing
