/*
 * Checks how the camera controller frames a box and how the near and far planes are fitted to the
 * scene, using the fake scene in place of a viewport. Framing starts a travel, which the tests
 * finish by ticking before they compare the eye with its expected place; the log of navigation
 * phases shows what the scene was told. Clip planes are tested by calling the fit directly and
 * then through a handled input.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "camera/camera_controller.h"
#include "fake_camera_scene.h"
#include "test_support.h"

namespace orvel {
namespace {

using testing::FakeCameraScene;
using testing::hold_keys;
using testing::near_vec;
using Phase = NavigationPhase;

// Must equal the field of view of the fake scene's canonical camera, as the expected distance
// below is worked out from it.
constexpr float kFov = 0.55850536f;

Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// Runs the tick until the travel is over.
void land(CameraController& c, FakeCameraScene& scene) {
  // At most 20 steps of 50 ms, one second in all, so a travel that never ends fails the checks
  // after it and does not hang the test.
  for (int i = 0; i < 20 && std::holds_alternative<ControlState::Travel>(c.state.value); ++i)
    tick_camera_navigation(c, scene, Duration::from_millis(50));
}

model::ViewportCamera3D orthographic_view() {
  model::ViewportCamera3D v;
  v.camera.position = {0, 0, 5};
  v.camera.forward = {0, 0, -1};
  v.camera.up = {0, 1, 0};
  v.camera.projection = ProjectionType::orthographic(2);
  return v;
}

TEST(Framing, PerspectiveBacksOffAlongTheViewToFitTheBox) {
  hold_keys({});
  struct Case {
    const char* name;
    Bounds3 box;
    Vec3 eye;
  };
  // Half the diagonal of a cube of side 2 is √3; with the factor 1.2 and half the view angle this
  // gives about 7.25 from the box centre. A point has no radius, so its eye stays 0.0001 away and
  // does not land on the point.
  const float d = std::sqrt(3.0f) * 1.2f / std::tan(kFov / 2);  // r = √3
  const Case cases[] = {
      {"cube", {{0, -1, -1}, {2, 1, 1}}, {1, 0, d}},
      {"point: a short, positive distance", {{1, 2, 3}, {1, 2, 3}}, {1, 2, 3.0001f}},
  };
  for (const Case& k : cases) {
    FakeCameraScene scene;
    CameraController c;
    c.frame_bounding_box(scene, k.box);
    ASSERT_TRUE(std::holds_alternative<ControlState::Travel>(c.state.value)) << k.name;
    EXPECT_EQ(scene.phases, std::vector<Phase>{Phase::Started}) << k.name;
    land(c, scene);
    EXPECT_TRUE(near_vec(scene.camera().position(), k.eye)) << k.name;
    EXPECT_EQ(vec(scene.camera_3d.camera.forward), (Vec3{0, 0, -1})) << k.name;
    EXPECT_TRUE(near_vec(scene.camera().origin(), (k.box.min + k.box.max) * 0.5f)) << k.name;
    EXPECT_EQ(scene.phases.back(), Phase::Ended) << k.name;
  }
}

TEST(Framing, OrthographicSizeIsSetAtOnceAndOnlyThePlaceTravels) {
  hold_keys({});
  struct Case {
    const char* name;
    Bounds3 box;
    float size;
  };
  // The size is the visible width. On 800 x 600 a height of 3 needs a width of 3 × 4/3 = 4, so the
  // tall box ends with the same size as the wide one.
  const Case cases[] = {
      {"wide box: its width", {{0, 0, 0}, {4, 1, 0}}, 4 * 1.2f},
      {"tall box: its height widened by the 4:3 aspect", {{0, 0, 0}, {1, 3, 0}}, 4 * 1.2f},
      {"point: the smallest size", {{1, 1, 1}, {1, 1, 1}}, 0.001f},
  };
  for (const Case& k : cases) {
    FakeCameraScene scene(orthographic_view());
    CameraController c;
    c.frame_bounding_box(scene, k.box);
    EXPECT_NEAR(scene.camera_3d.camera.projection.parameter(), k.size, 1e-5f) << k.name;
    // Checked before the first tick: the size has changed already, but the eye has not moved yet.
    EXPECT_EQ(vec(scene.camera_3d.camera.position), (Vec3{0, 0, 5})) << k.name;
    land(c, scene);
    const Vec3 centre = (k.box.min + k.box.max) * 0.5f;
    // Here the eye stops half the diagonal from the centre without the factor 1.2, since distance
    // does not change the scale of an orthographic view.
    const float r = std::sqrt((k.box.max - k.box.min).length_squared()) / 2;
    EXPECT_TRUE(near_vec(scene.camera().position(), centre + Vec3{0, 0, r})) << k.name;
  }
}

TEST(Framing, KeepsATurnedCameraTurnedAndReplacesARunningDrag) {
  hold_keys({44});
  FakeCameraScene scene;
  scene.camera().rotate_about_origin({0, 1, 0}, 0.7f);
  scene.camera().rotate_about_origin({1, 0, 0}, -0.3f);
  const Vec3 forward = scene.camera().forward();
  CameraController c;
  ASSERT_TRUE(c.handle_pointer_input(CameraPointerInput{{400, 300}, 0, 0, 0}, scene));
  // Forgets the phases of the drag, so that the check below sees only what framing adds.
  scene.phases.clear();
  c.frame_bounding_box(scene, {{2, 2, 2}, {2, 2, 2}});
  EXPECT_TRUE(scene.phases.empty());  // the drag had already started
  // Space comes up, and the next event clears the mode that would stop the travel.
  hold_keys({});
  c.handle_pointer_input(CameraUnreadInput{}, scene);
  land(c, scene);
  EXPECT_TRUE(near_vec(scene.camera().forward(), forward));
  EXPECT_TRUE(near_vec(scene.camera().position(), Vec3{2, 2, 2} - forward * 0.0001f));
}

TEST(Framing, NonFiniteBoxIsIgnored) {
  hold_keys({});
  FakeCameraScene scene;
  CameraController c;
  c.frame_bounding_box(scene, {{0, 0, 0}, {NAN, 1, 1}});
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(c.state.value));
  EXPECT_TRUE(scene.phases.empty());
}

TEST(ClipPlanes, FitTheVisibleScene) {
  struct Case {
    const char* name;
    model::ViewportCamera3D view;
    std::optional<Bounds3> bounds;
    bool changed;
    float near, far;
    float eye_z;
  };
  const model::ViewportCamera3D perspective = FakeCameraScene().camera_3d;
  const model::ViewportCamera3D orthographic = orthographic_view();
  // Depths are measured from the eye at z = 5 along -z, so the cube spans 4 to 6. The orthographic
  // box that reaches z = 6 passes behind the eye, which moves back to z = 7 and sees depths 1 to
  // 8. The far scene spans 1 to 100000, and its near plane is raised from 1 to 100000 / 10000 =
  // 10.
  const Case cases[] = {
      {"nothing visible", perspective, std::nullopt, false, 0.01f, 100, 5},
      {"cube ahead", perspective, Bounds3{{-1, -1, -1}, {1, 1, 1}}, true, 4, 6, 5},
      {"flat scene: far one unit past near", perspective, Bounds3{{-1, -1, 0}, {1, 1, 0}}, true,
       5, 6, 5},
      {"scene behind the eye", perspective, Bounds3{{-1, -1, 6}, {1, 1, 7}}, true, 0.0001f,
       1.0001f, 5},
      {"orthographic inside: pulled back", orthographic, Bounds3{{-1, -1, -1}, {1, 1, 6}}, true,
       1, 8, 7},
      {"orthographic ahead", orthographic, Bounds3{{-1, -1, -1}, {1, 1, 1}}, true, 4, 6, 5},
      {"far scene: near stays at a ten-thousandth", perspective,
       Bounds3{{-1, -1, -99995}, {1, 1, 4}}, true, 10, 100000, 5},
  };
  for (const Case& k : cases) {
    FakeCameraScene scene(k.view);
    scene.bounds = k.bounds;
    EXPECT_EQ(fit_clip_planes(scene), k.changed) << k.name;
    // The tolerance grows with the value: 1e-4 up to 1, but 10 for a far plane of 100000.
    EXPECT_NEAR(scene.camera_3d.camera.near, k.near, 1e-4f * std::fmax(1, k.near)) << k.name;
    EXPECT_NEAR(scene.camera_3d.camera.far, k.far, 1e-4f * std::fmax(1, k.far)) << k.name;
    EXPECT_FLOAT_EQ(scene.camera_3d.camera.position[2], k.eye_z) << k.name;
    EXPECT_EQ(scene.phases.size(), k.changed ? 1u : 0u) << k.name;
    // Fitted planes fit again without change.
    EXPECT_FALSE(fit_clip_planes(scene)) << k.name;
  }
}

TEST(ClipPlanes, EveryHandledInputFitsThem) {
  hold_keys({});
  FakeCameraScene scene;
  scene.bounds = Bounds3{{-1, -1, -1}, {1, 1, 1}};
  CameraController c;
  c.settings.zoom_in_binding = InputBinding{20, true};
  EXPECT_TRUE(c.handle_pointer_input(CameraButtonInput{20, true, false}, scene));
  // The zoom moved the eye half a unit closer: 10 % of 5.
  EXPECT_NEAR(scene.camera_3d.camera.near, 3.5f, 1e-4f);
  EXPECT_NEAR(scene.camera_3d.camera.far, 5.5f, 1e-4f);
  // One phase for the zoom and one for the planes that changed after it.
  EXPECT_EQ(scene.phases, (std::vector<Phase>{Phase::Moved, Phase::Moved}));
}

}  // namespace
}  // namespace orvel
