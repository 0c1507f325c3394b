/*
 * Runs the navigation functions and the trackball and turntable handlers on a fake scene and reads
 * the camera back. The default eye stands at (0, 0, 5) looking along -z, and the view's centre is
 * pixel (400, 300), so expected values can be worked out by hand. Single-pointer drags go through
 * Step, while two_finger_drag grabs points on a plane and replays finger positions. Where a point
 * should end under a pointer, the test casts a ray through that pixel and measures how far it
 * misses.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "camera/navigation.h"
#include "fake_camera_scene.h"
#include "test_support.h"

namespace orvel {
namespace {

using testing::FakeCameraScene;
using testing::near_vec;

constexpr float kPi = 3.14159265f;

// Distance from p to the line of the ray.
float miss(const Ray& r, Vec3 p) {
  const Vec3 d = normalize_or_zero(r.direction);
  const Vec3 v = p - r.origin;
  // Removes the part of v that runs along the unit direction; the length of the perpendicular rest
  // is the miss. The line extends both ways, so a point behind the eye can also count as hit.
  return testing::distance(v, d * v.dot(d));
}

Ray ray_at(FakeCameraScene& scene, Vec2 p) {
  return scene.camera().pixel_ray(scene.width, scene.height, p.x, p.y);
}

// Angle between world +y and the offset from origin to eye: 0 is straight above the origin, pi / 2
// is level with it and pi is straight below.
float polar_angle(FakeCameraScene& scene) {
  return std::acos(normalize_or_zero(scene.camera().position() - scene.camera().origin()).y);
}

// Keeps scene, settings and pivot together, so several drags can follow one another on the same
// camera with only mode, position and delta changing.
struct Step {
  FakeCameraScene& scene;
  ControllerSettings settings;
  std::optional<Vec3> pivot;

  void drag(NavigationHandler& handler, NavigationMode mode, Vec2 position, Vec2 delta) {
    handler.drag(scene, mode, {pivot, settings, position, delta});
  }
};

TEST(PanToPivot, BringsThePivotUnderThePointer) {
  FakeCameraScene perspective;
  FakeCameraScene orthographic;
  orthographic.camera().set_projection(ProjectionType::orthographic(6));
  model::ViewportCamera2D flat;
  FakeCameraScene board(flat);
  for (FakeCameraScene* scene : {&perspective, &orthographic, &board}) {
    // Rays of the 2D camera run along -z, so a pivot at z = -1 can still be met exactly, although
    // it lies off the camera's plane.
    const Vec3 pivot{0.7f, -0.4f, scene->camera().is_3d() ? 0.5f : -1.0f};
    ControllerSettings settings;
    std::optional<Vec3> grabbed = pivot;
    // The nonzero delta must not show in the result: the pivot has to end under the position (123,
    // 456) itself.
    pan_to_pivot(*scene, {grabbed, settings, {123, 456}, {9, 9}});
    EXPECT_LT(miss(ray_at(*scene, {123, 456}), pivot), 1e-4f);
    // Only the 3D cameras take the pivot as their new origin. The 2D origin is derived from the
    // camera's position, so it is not compared.
    if (scene->camera().is_3d()) {
      EXPECT_TRUE(near_vec(scene->camera().origin(), pivot));
    }
  }

  FakeCameraScene untouched;
  std::optional<Vec3> none;
  pan_to_pivot(untouched, {none, ControllerSettings{}, {10, 10}, {5, 5}});
  // Without a pivot there is nothing to bring under the pointer, and the camera must stay exactly
  // as it was.
  EXPECT_EQ(untouched.camera_3d, FakeCameraScene{}.camera_3d);
}

TEST(Orbit, KeepsTheDistanceToTheOrigin) {
  for (bool turntable : {false, true}) {
    FakeCameraScene scene;
    // An origin away from (0, 0, 0) and off the view axis: turning about the world's zero point
    // instead would change the measured distance.
    scene.camera_3d.origin = {0.5f, 0.2f, -1};
    const float r = testing::distance(scene.camera().position(), scene.camera().origin());
    Step step{scene, {}, std::nullopt};
    TrackballNavigation trackball;
    TurntableNavigation table;
    // The cast gives both branches of the conditional one common type; two sibling classes have
    // none of their own.
    NavigationHandler& handler = turntable ? static_cast<NavigationHandler&>(table) : trackball;
    // The drags add up on one camera and r is measured only once, so drift from an earlier drag
    // counts against the later ones.
    for (Vec2 d : {Vec2{30, 0}, Vec2{0, -45}, Vec2{-12, 70}}) {
      step.drag(handler, NavigationMode::Rotate, {400, 300}, d);
      EXPECT_NEAR(testing::distance(scene.camera().position(), scene.camera().origin()), r,
                  1e-4f * r);
    }
  }
}

TEST(Orbit, TurntableStopsShortOfThePoleWhileTrackballPassesIt) {
  FakeCameraScene table_scene, ball_scene;
  TurntableNavigation table;
  TrackballNavigation ball;
  // Both handlers get the same upward drag of 1000 px, far more than is needed to reach the pole
  // below the origin.
  Step{table_scene, {}, {}}.drag(table, NavigationMode::Rotate, {400, 300}, {0, -1000});
  Step{ball_scene, {}, {}}.drag(ball, NavigationMode::Rotate, {400, 300}, {0, -1000});
  // 3.054 rad is about 175°, so the turntable halts 5° short of straight below and its up vector
  // keeps pointing upwards.
  EXPECT_NEAR(polar_angle(table_scene), 3.054f, 1e-3f);
  EXPECT_GT(table_scene.camera_3d.camera.up[1], 0.0f);
  EXPECT_LT(ball_scene.camera_3d.camera.up[1], 0.0f);  // upside down: over the pole

  // Continues from the lower stop. The reverse drag crosses the whole range and ends 0.087 rad,
  // again about 5°, from the upper pole.
  Step{table_scene, {}, {}}.drag(table, NavigationMode::Rotate, {400, 300}, {0, 5000});
  EXPECT_NEAR(polar_angle(table_scene), 0.087f, 1e-3f);
}

TEST(Orbit, TinyOrUnusableStepsDoNothing) {
  struct Case {
    Vec2 delta;
    float speed;
  };
  // The first delta is about 7e-5 px long, nonzero yet too small to act on. The others would bring
  // a zero-length axis, NaN or infinity into the rotation, which would then spread into the stored
  // pose.
  const Case cases[] = {
      {{5e-5f, 5e-5f}, 0.5f},
      {{0, 0}, 0.5f},
      {{std::nanf(""), 3}, 0.5f},
      {{10, 10}, std::nanf("")},
      {{10, 10}, INFINITY},
  };
  for (const Case& c : cases) {
    for (bool turntable : {false, true}) {
      FakeCameraScene scene;
      ControllerSettings settings;
      settings.rotation_speed = c.speed;
      std::optional<Vec3> pivot;
      if (turntable)
        orbit_turntable(scene, {pivot, settings, {1, 1}, c.delta});
      else
        orbit_trackball(scene, {pivot, settings, {1, 1}, c.delta});
      // Compared exactly, not within a tolerance: a skipped step must not rewrite the pose with
      // rounded values either.
      EXPECT_EQ(scene.camera_3d, FakeCameraScene{}.camera_3d) << c.delta.x << " " << c.speed;
    }
  }

  // A negative speed turns the other way and still keeps the distance.
  FakeCameraScene scene;
  ControllerSettings settings;
  settings.rotation_speed = -0.5f;
  std::optional<Vec3> pivot;
  orbit_trackball(scene, {pivot, settings, {1, 1}, {40, 0}});
  // With the sign reversed, a drag to the right carries the eye towards +x.
  EXPECT_GT(scene.camera().position().x, 0.0f);
  EXPECT_NEAR(testing::distance(scene.camera().position(), {}), 5.0f, 5e-4f);
}

// An orthographic view has no distance to shorten, so zooming scales its size instead. The size
// has to stay above zero, and 0.001 is the smallest value it reaches.
TEST(Zoom, OrthographicSizeHasAFloorAndStepsScaleIt) {
  FakeCameraScene scene;
  scene.camera().set_projection(ProjectionType::orthographic(4));
  TrackballNavigation handler;
  Step{scene, {}, {}}.drag(handler, NavigationMode::Zoom, {400, 300}, {0, 1e6f});
  EXPECT_EQ(scene.camera().projection(), ProjectionType::orthographic(0.001f));

  scene.camera().set_projection(ProjectionType::orthographic(4));
  zoom_step(scene.camera(), -1, 0.1f);
  // One step back at 0.1 adds a tenth: 4 becomes 4.4.
  EXPECT_NEAR(scene.camera().projection().parameter(), 4.4f, 1e-5f);
  // 30 steps at 0.1 would take off three times the size and leave it negative, so the floor
  // applies.
  zoom_step(scene.camera(), 30, 0.1f);
  EXPECT_EQ(scene.camera().projection(), ProjectionType::orthographic(0.001f));
}

TEST(Zoom, PerspectiveMovesAlongForwardButNeverPassesTheOrigin) {
  FakeCameraScene step_scene;
  zoom_step(step_scene.camera(), 1, 0.1f);
  // One step covers a tenth of the 5 units to the origin: 5 - 0.5 = 4.5.
  EXPECT_TRUE(near_vec(step_scene.camera().position(), {0, 0, 4.5f}));

  FakeCameraScene drag_scene;
  TrackballNavigation handler;
  Step drag{drag_scene, {}, Vec3{0, 0, 1}};
  drag.drag(handler, NavigationMode::Zoom, {400, 300}, {0, 10});
  // 10 px at speed 0.5: 5 % of the 4 units to the pivot.
  EXPECT_TRUE(near_vec(drag_scene.camera().position(), {0, 0, 4.8f}));
  // The drag also makes the pivot the camera's origin, so a following orbit turns about the point
  // zoomed to.
  EXPECT_TRUE(near_vec(drag_scene.camera().origin(), {0, 0, 1}));

  // Large wheel amounts and drags stop short of the point they zoom to, however often.
  for (int i = 0; i < 20; ++i) {
    // 40 steps at 0.1 ask for four times the remaining distance, and the 5000 px drag for 25
    // times. Unlimited, either would throw the eye past its target and turn later zooms round.
    zoom_step(step_scene.camera(), 40, 0.1f);
    drag.drag(handler, NavigationMode::Zoom, {400, 300}, {0, 5000});
  }
  EXPECT_GT(step_scene.camera().position().z, 0.0f);
  EXPECT_GE(drag_scene.camera().position().z, 1.0f);  // may settle on it in single precision
  EXPECT_TRUE(testing::all_finite(step_scene.camera_3d.camera));
}

TEST(Roll, TurnsByThePointersSweepAroundTheCentre) {
  FakeCameraScene centre;
  TrackballNavigation handler;
  // At the exact centre the pointer has no lever arm, so its sweep has no angle and the roll is
  // skipped.
  Step{centre, {}, {}}.drag(handler, NavigationMode::Roll, {400, 300}, {30, 40});
  EXPECT_EQ(centre.camera_3d, FakeCameraScene{}.camera_3d);

  FakeCameraScene right_of_centre;
  // The pointer sits 200 px right of the centre and moves 10 px down, square to that arm. The
  // picture turns clockwise with it, so the camera's up leans towards -x.
  Step{right_of_centre, {}, {}}.drag(handler, NavigationMode::Roll, {600, 300}, {0, 10});
  // tau = 10 at r = 200: 0.05 rad about the view axis.
  EXPECT_NEAR(right_of_centre.camera_3d.camera.up[0], -std::sin(0.05f), 1e-5f);

  FakeCameraScene turntable;
  TurntableNavigation table;
  Step{turntable, {}, {}}.drag(table, NavigationMode::Roll, {600, 300}, {0, 10});
  // A turntable keeps its horizon level, so it ignores roll drags altogether.
  EXPECT_EQ(turntable.camera_3d, FakeCameraScene{}.camera_3d);
}

// Screen positions of both fingers at one moment. Finger a belongs to the first grabbed point and
// b to the second throughout a gesture.
struct Fingers {
  Vec2 a, b;
};

// Grabs the plane z = 0 under the fingers' first positions, then runs one gesture step per
// position, the first included.
template <typename Handler>
std::pair<Vec3, Vec3> two_finger_drag(FakeCameraScene& scene, Handler& handler,
                                      std::initializer_list<Fingers> steps,
                                      std::optional<Fingers> grab = std::nullopt) {
  scene.pick_plane();
  // A separate grab lets the first gesture step start with the fingers already away from the
  // points they hold.
  const Fingers first = grab ? *grab : *steps.begin();
  std::optional<Vec3> pa = scene.pick_point(first.a.x, first.a.y);
  std::optional<Vec3> pb = scene.pick_point(first.b.x, first.b.y);
  const ControllerSettings settings;
  // Called once per gesture, before its first step, because the trackball measures its twist from
  // that step on.
  handler.begin(scene);
  for (const Fingers& f : steps)
    handler.two_finger_drag(scene, {pa, settings, f.a, {}}, {pb, settings, f.b, {}});
  // Both picks must have hit the plane, since the optionals are dereferenced unchecked.
  return {*pa, *pb};
}

TEST(TwoFingers, PerspectiveKeepsTheGrabbedPointsUnderTheFingers) {
  FakeCameraScene scene;
  TurntableNavigation table;
  // The spread grows from 200 to 320 px and the midpoint moves from (400, 300) to (410, 340), so
  // the camera must both approach and slide. The fingers stay level, which a turntable needs as it
  // cannot twist.
  const auto [pa, pb] = two_finger_drag(scene, table,
      {{{300, 300}, {500, 300}}, {{250, 340}, {570, 340}}});
  EXPECT_LT(miss(ray_at(scene, {250, 340}), pa), 1e-3f);
  EXPECT_LT(miss(ray_at(scene, {570, 340}), pb), 1e-3f);
  EXPECT_TRUE(near_vec(scene.camera().origin(), (pa + pb) * 0.5f));
}

TEST(TwoFingers, TrackballFirstStepHoldsThenTwists) {
  FakeCameraScene held;
  TrackballNavigation first;
  two_finger_drag(held, first, {{{300, 300}, {500, 300}}, });
  EXPECT_EQ(held.camera_3d, FakeCameraScene{}.camera_3d);

  // The fingers turn a quarter round about the centre: the view turns with them.
  FakeCameraScene scene;
  TrackballNavigation ball;
  // Spread and midpoint are the same in both steps, so the twist is the only change.
  const auto [pa, pb] = two_finger_drag(scene, ball,
      {{{300, 300}, {500, 300}}, {{400, 200}, {400, 400}}});
  EXPECT_LT(miss(ray_at(scene, {400, 200}), pa), 1e-2f);
  EXPECT_LT(miss(ray_at(scene, {400, 400}), pb), 1e-2f);
  // After a quarter turn the up vector lies along x. The absolute value leaves the direction open;
  // the two misses above settle it.
  EXPECT_NEAR(std::fabs(scene.camera_3d.camera.up[0]), 1.0f, 1e-3f);
}

TEST(TwoFingers, OrthographicPinchesAndPansUnderTheMidpoint) {
  FakeCameraScene scene;
  scene.camera().set_projection(ProjectionType::orthographic(8));
  TurntableNavigation table;
  const auto [pa, pb] = two_finger_drag(scene, table,
      {{{300, 300}, {500, 300}}, {{200, 350}, {600, 350}}});
  // Twice the spread shows half the width, and the grabbed points follow the fingers.
  EXPECT_NEAR(scene.camera().projection().parameter(), 4.0f, 1e-4f);
  EXPECT_LT(miss(ray_at(scene, {200, 350}), pa), 1e-3f);
  EXPECT_LT(miss(ray_at(scene, {600, 350}), pb), 1e-3f);

  // With the trackball the fingers' turn from the grabbed points stays what it was.
  FakeCameraScene turned;
  turned.camera().set_projection(ProjectionType::orthographic(8));
  TrackballNavigation ball;
  const auto [qa, qb] = two_finger_drag(turned, ball,
      {{{300, 310}, {500, 290}}, {{330, 200}, {470, 400}}}, Fingers{{300, 300}, {500, 300}});
  // Orthographic rays are parallel, so the difference of their origins is the fingers' separation
  // in world units.
  const Vec3 fingers = ray_at(turned, {470, 400}).origin - ray_at(turned, {330, 200}).origin;
  const Vec3 pivots = qb - qa;
  const float angle0 = std::atan2(20.0f, 200.0f);  // at the first step (screen y grows down)
  // Signed angle about z from the grabbed pair to the fingers. The first step was 20 px out of
  // level over 200 px, about 0.1 rad, and the second step must keep that offset instead of
  // snapping it to zero.
  const float angle = std::atan2(pivots.cross(fingers).z, pivots.dot(fingers));
  EXPECT_NEAR(angle, angle0, 1e-3f);
}

TEST(TwoFingers, CoincidentFingersAndMissingPivotsStayFinite) {
  for (bool ortho : {false, true}) {
    FakeCameraScene scene;
    if (ortho) scene.camera().set_projection(ProjectionType::orthographic(8));
    TrackballNavigation ball;
    // Fingers on one pixel have zero spread and no direction, which would make a pinch ratio or
    // twist angle meaningless. The last step moves them together, so the pan runs on that same
    // degenerate pair.
    two_finger_drag(scene, ball, {{{400, 300}, {400, 300}}, {{400, 300}, {400, 300}},
                                  {{410, 300}, {410, 300}}});
    EXPECT_TRUE(testing::all_finite(scene.camera_3d.camera));
  }
  FakeCameraScene scene;
  std::optional<Vec3> a = Vec3{}, none;
  TurntableNavigation table;
  // One missing pivot is enough to drop the whole step; the finger that does have a point must not
  // move the camera alone.
  table.two_finger_drag(scene, {a, {}, {1, 1}, {}}, {none, {}, {2, 2}, {}});
  EXPECT_EQ(scene.camera_3d, FakeCameraScene{}.camera_3d);
}

}  // namespace
}  // namespace orvel
