/*
 * Drives tick_camera_navigation frame by frame and checks how each controller state advances and
 * ends. Most tests place an inertia, travel or gizmo drag in the controller by hand;
 * released_fling instead plays a mouse gesture to see which inertia it leaves behind. A tick
 * returns whether a redraw is needed, and the scene records the reported phases, so tests compare
 * both along with the camera. Held keys are set through hold_keys, outside the controller, and
 * carry over, so tests that tick or press must set them first.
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

// Key code given to hold_keys. While held, it makes a pointer drag rotate the camera, and it stops
// a running travel.
constexpr std::uint32_t kSpace = 44;

Duration secs(float s) { return Duration::from_secs_f32(s); }

Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

template <typename T>
bool in(const CameraController& c) {
  return std::holds_alternative<T>(c.state.value);
}

// Puts the controller straight into inertia with no time elapsed and no distance travelled, so no
// pointer events are needed. The velocity is in pixels per second.
CameraController coasting(Vec2 velocity, float decay = 1.0f) {
  CameraController c;
  c.state.value = ControlState::Inertia{Duration{}, velocity, decay, 0};
  return c;
}

TEST(NavigationTick, InertiaDecaysToOneFiftyThousandthPerSecond) {
  hold_keys({});
  FakeCameraScene scene;
  CameraController c = coasting({300, 400});
  const Vec3 start = scene.camera().position();
  EXPECT_TRUE(tick_camera_navigation(c, scene, secs(0.1f)));
  const auto& inertia = std::get<ControlState::Inertia>(c.state.value);
  // About 0.339 of the speed is left after 0.1 s, so 500 px/s falls to about 169.
  const float keep = std::pow(0.00002f, 0.1f);
  EXPECT_NEAR(inertia.velocity.x, 300 * keep, 1e-3f);
  EXPECT_NEAR(inertia.velocity.y, 400 * keep, 1e-3f);
  // The velocity decays before it is applied: the frame covers about 16.9 px, not the 50 px the
  // starting speed would give.
  EXPECT_NEAR(inertia.travelled, 500 * keep * 0.1f, 1e-3f);
  EXPECT_EQ(inertia.elapsed, secs(0.1f));
  // It orbits: the distance to the origin holds while the eye moves.
  EXPECT_GT(testing::distance(scene.camera().position(), start), 0.01f);
  EXPECT_NEAR(std::sqrt(scene.camera().position().length_squared()), 5.0f, 1e-4f);
  EXPECT_EQ(scene.phases, std::vector<Phase>{Phase::Moved});
}

TEST(NavigationTick, InertiaEnds) {
  hold_keys({});
  // Each case sets the time already elapsed and the length of one frame, then says whether that
  // single tick must end the motion.
  struct Case {
    const char* name;
    Vec2 velocity;
    Duration elapsed;
    Duration frame;
    bool ends;
  };
  const Case cases[] = {
      {"zero frame within the duration", {300, 400}, secs(1), Duration{}, false},
      {"zero frame at the duration", {300, 400}, Duration::from_nanos(3'000'000'000), Duration{},
       true},
      {"below 5 px/s after any real frame", {3, 4}, Duration{}, Duration::from_millis(1), true},
      {"still fast", {300, 400}, Duration{}, secs(0.016f), false},
  };
  for (const Case& k : cases) {
    FakeCameraScene scene;
    CameraController c = coasting(k.velocity);
    std::get<ControlState::Inertia>(c.state.value).elapsed = k.elapsed;
    const model::ViewportCamera3D before = scene.camera_3d;
    const bool redraw = tick_camera_navigation(c, scene, k.frame);
    EXPECT_EQ(in<ControlState::Idle>(c), k.ends) << k.name;
    // The ending tick does not move the camera any further, but it still asks for a redraw and
    // reports the end once.
    if (k.ends) {
      EXPECT_TRUE(redraw) << k.name;
      EXPECT_EQ(scene.phases, std::vector<Phase>{Phase::Ended}) << k.name;
      EXPECT_EQ(scene.camera_3d, before) << k.name;
    }
    // A frame of zero length has nothing to integrate, so the velocity must come through unchanged
    // and no redraw is requested.
    if (k.frame == Duration{} && !k.ends) {
      EXPECT_FALSE(redraw) << k.name;
      EXPECT_EQ(std::get<ControlState::Inertia>(c.state.value).velocity, k.velocity) << k.name;
    }
  }
}

TEST(NavigationTick, NoInertiaOutlivesItsDuration) {
  hold_keys({});
  FakeCameraScene scene;
  // Barely decaying, so only the duration can end it.
  CameraController c = coasting({1000, 0}, 1e-9f);
  int frames = 0;
  // The limit of 100 frames keeps a motion that never ends from hanging the test.
  while (in<ControlState::Inertia>(c) && frames < 100) {
    tick_camera_navigation(c, scene, secs(0.5f));
    ++frames;
  }
  // After six frames exactly 3 s have elapsed and the state is still inertia; the seventh tick
  // finds the duration used up and ends it.
  EXPECT_EQ(frames, 7);  // six half seconds of motion, then the end
  EXPECT_EQ(scene.phases.back(), Phase::Ended);
}

TEST(NavigationTick, AxisViewCoastsTwelvePixelsBeforeTurning) {
  hold_keys({});
  FakeCameraScene scene;
  // Stands for a view snapped to an axis, which shows an orthographic projection until a turn
  // leaves it.
  scene.camera().enter_projection_override({0, 0, 0});
  CameraController c = coasting({100, 0}, 1e-9f);
  const model::ViewportCamera3D axis_view = scene.camera_3d;
  tick_camera_navigation(c, scene, secs(0.1f));  // 10 px
  EXPECT_EQ(scene.camera_3d, axis_view);
  EXPECT_NEAR(std::get<ControlState::Inertia>(c.state.value).travelled, 10.0f, 1e-3f);
  // This tick starts with 10 px behind it, under the threshold, so it only adds to the distance.
  // The next one starts with 20 px and is the first that may turn the camera.
  tick_camera_navigation(c, scene, secs(0.1f));  // 20 px
  EXPECT_EQ(scene.camera_3d, axis_view);
  tick_camera_navigation(c, scene, secs(0.1f));
  // Starting to turn also drops the override, which brings the perspective projection back.
  EXPECT_FALSE(scene.camera().has_projection_override());
}

// A mouse rotation released while moving at (vx, vy) px/s over a scripted clock.
ControlState released_fling(float vx, float vy, float factor = 1.0f) {
  // With space held, the mouse press starts a rotation, the kind of drag that can leave inertia.
  hold_keys({kSpace});
  std::uint64_t now_ms = 1000;
  // The clock reads now_ms by reference, so raising that variable is what moves the parser's time
  // forward.
  InputState parser{[&] { return Duration::from_millis(now_ms); }};
  FakeCameraScene scene;
  scene.parser = &parser;
  CameraController c;
  c.settings.pointer_inertia = factor;
  float x = 400, y = 300;
  // The parser must see each event before the controller does, because on release the controller
  // takes the velocity from the parser's track.
  auto event = [&](TrackPhase phase, std::uint8_t controller_phase) {
    parser.apply_pointer(TrackPointerKind::Mouse, 0, phase, x, y);
    c.handle_pointer_input(CameraPointerInput{{x, y}, 0, controller_phase, 0}, scene);
  };
  event(TrackPhase::Down, 0);
  // Three moves 10 ms apart, each a hundredth of the speed: at 3000 px/s the pointer goes 30 px
  // per move.
  for (int i = 0; i < 3; ++i) {
    now_ms += 10;
    x += vx / 100;
    y += vy / 100;
    event(TrackPhase::Drag, 1);
  }
  event(TrackPhase::Up, 3);
  // A member of a local object is not moved implicitly on return, so the move is spelled out.
  return std::move(c.state);
}

TEST(NavigationTick, ReleasedRotationCoastsWithItsVelocityClampedBothWays) {
  // Each axis is limited on its own: (3000, -3000) becomes (1000, -1000), whose length is still
  // about 1414.
  const ControlState fast = released_fling(3000, -3000);
  const auto* inertia = std::get_if<ControlState::Inertia>(&fast.value);
  ASSERT_NE(inertia, nullptr);
  EXPECT_NEAR(inertia->velocity.x, 1000, 1e-3f);
  EXPECT_NEAR(inertia->velocity.y, -1000, 1e-3f);  // clamped like the other side

  // Below the limit the pointer_inertia factor shows directly: half of (200, -100) is (100, -50).
  const ControlState slow = released_fling(200, -100, 0.5f);
  inertia = std::get_if<ControlState::Inertia>(&slow.value);
  ASSERT_NE(inertia, nullptr);
  EXPECT_NEAR(inertia->velocity.x, 100, 0.05f);
  EXPECT_NEAR(inertia->velocity.y, -50, 0.05f);
  // A new inertia has to start from zero, or it would end early or skip part of the hold in an
  // axis view.
  EXPECT_EQ(inertia->elapsed, Duration{});
  EXPECT_EQ(inertia->decay, 1.0f);
  EXPECT_EQ(inertia->travelled, 0.0f);
}

TEST(NavigationTick, PanDragAndMissingTrackLeaveNoInertia) {
  FakeCameraScene scene;
  InputState parser{[] { return Duration::from_millis(1000); }};
  scene.parser = &parser;  // no track was ever made
  // A parser without a track for this pointer and no parser at all both mean there is no velocity
  // to read, so no inertia is made.
  EXPECT_EQ(start_inertia(scene, 0, 1.0f), std::nullopt);
  scene.parser = nullptr;
  EXPECT_EQ(start_inertia(scene, 0, 1.0f), std::nullopt);

  // With 225 held beside space the press is a pan, and its release has to bring the controller
  // back to idle.
  hold_keys({kSpace, 225});
  CameraController c;
  parser.apply_pointer(TrackPointerKind::Mouse, 0, TrackPhase::Down, 400, 300);
  scene.parser = &parser;
  c.handle_pointer_input(CameraPointerInput{{400, 300}, 0, 0, 0}, scene);
  parser.apply_pointer(TrackPointerKind::Mouse, 0, TrackPhase::Up, 400, 300);
  c.handle_pointer_input(CameraPointerInput{{400, 300}, 0, 3, 0}, scene);
  EXPECT_TRUE(in<ControlState::Idle>(c));
}

TEST(NavigationTick, LostGizmoTrackEndsTheGizmoDrag) {
  hold_keys({});
  FakeCameraScene scene;
  InputState parser{[] { return Duration::from_millis(1000); }};
  CameraController c;
  // The drag remembers the id of its pointer track, and each tick asks the parser whether that
  // track still exists.
  c.state.value = ControlState::GizmoDrag{0};
  // Without a parser the tick cannot tell, so the drag stays.
  EXPECT_FALSE(tick_camera_navigation(c, scene, secs(0.016f)));
  EXPECT_TRUE(in<ControlState::GizmoDrag>(c));

  scene.parser = &parser;
  parser.apply_pointer(TrackPointerKind::Mouse, 0, TrackPhase::Down, 10, 10);
  EXPECT_FALSE(tick_camera_navigation(c, scene, secs(0.016f)));
  EXPECT_TRUE(in<ControlState::GizmoDrag>(c));
  // The release reaches the parser only, not the controller. The tick has to notice the lost track
  // itself, or the drag would never finish.
  parser.apply_pointer(TrackPointerKind::Mouse, 0, TrackPhase::Up, 10, 10);
  EXPECT_TRUE(tick_camera_navigation(c, scene, secs(0.016f)));
  EXPECT_TRUE(in<ControlState::Idle>(c));
  EXPECT_EQ(scene.phases, std::vector<Phase>{Phase::Ended});
}

// A travel from the canonical view to one from +x looking at (0, 0, 0).
CameraController travelling(FakeCameraScene& scene) {
  CameraController c;
  Mat4 target;
  target.m = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 1};  // right -z, up y, back x
  // The travel carries its origins apart from its poses. The final origin (1, 2, 3) is not on the
  // target's view axis, so a mix-up of the two would show.
  c.state.value = ControlState::Travel{Duration{}, scene.camera().transform(), target,
                                       Vec3{0, 0, 0}, Vec3{1, 2, 3}};
  return c;
}

TEST(NavigationTick, TravelEasesAlongTheShorterArcAndLandsExactly) {
  hold_keys({});
  FakeCameraScene scene;
  CameraController c = travelling(scene);
  // Half way: smoothstep gives 0.5 at u = 0.5, and the turn is half of 90°.
  EXPECT_TRUE(tick_camera_navigation(c, scene, Duration::from_nanos(100'000'001)));
  // The position moves in a straight line while the orientation turns, so half way the eye is
  // about 3.5 units from (0, 0, 0), not 5.
  EXPECT_TRUE(near_vec(scene.camera().position(), {2.5f, 0, 2.5f}));
  EXPECT_TRUE(near_vec(scene.camera().forward(), {-std::sqrt(0.5f), 0, -std::sqrt(0.5f)}));
  EXPECT_TRUE(near_vec(scene.camera().origin(), {0.5f, 1, 1.5f}));
  // A quarter more: s = 0.75² × 1.5 = 0.84375.
  tick_camera_navigation(c, scene, Duration::from_nanos(50'000'001));
  EXPECT_TRUE(near_vec(scene.camera().origin(), Vec3{1, 2, 3} * 0.84375f));
  // 0.2 s in all is still a few nanoseconds short of the single-precision fifth.
  tick_camera_navigation(c, scene, Duration::from_nanos(49'999'998));
  EXPECT_TRUE(in<ControlState::Travel>(c));
  EXPECT_TRUE(scene.phases.empty());
  // 0.2 in single precision is slightly more than a fifth, so these 3 ns carry the elapsed time
  // over the end.
  EXPECT_TRUE(tick_camera_navigation(c, scene, Duration::from_nanos(3)));
  EXPECT_TRUE(in<ControlState::Idle>(c));
  // Exact comparison: the last tick stores the target values themselves instead of a blend that
  // could be off by rounding.
  EXPECT_EQ(vec(scene.camera_3d.camera.position), (Vec3{5, 0, 0}));
  EXPECT_EQ(vec(scene.camera_3d.origin), (Vec3{1, 2, 3}));
  EXPECT_TRUE(near_vec(scene.camera().forward(), {-1, 0, 0}));
  EXPECT_EQ(scene.phases, std::vector<Phase>{Phase::Ended});
}

TEST(NavigationTick, NearlyEqualTurnsBlendWithoutNaN) {
  hold_keys({});
  FakeCameraScene scene;
  CameraController c;
  Mat4 target = scene.camera().transform();
  // With equal orientations the angle between them is zero, and a spherical blend would divide by
  // its sine.
  target.m[12] = 3;  // same orientation, moved along x
  c.state.value = ControlState::Travel{Duration{}, scene.camera().transform(), target,
                                       Vec3{}, Vec3{}};
  tick_camera_navigation(c, scene, secs(0.1f));
  // Half the time gives half the way: x goes from 0 to 1.5 of 3.
  EXPECT_TRUE(near_vec(scene.camera().position(), {1.5f, 0, 5}));
  EXPECT_TRUE(near_vec(scene.camera().forward(), {0, 0, -1}));
}

TEST(NavigationTick, SpaceOrAModeStopsATravelWhereItIs) {
  for (bool by_mode : {false, true}) {
    FakeCameraScene scene;
    CameraController c = travelling(scene);
    // Releases the space key that the first pass of the loop left held; otherwise the second
    // travel would stop at once.
    hold_keys({});
    tick_camera_navigation(c, scene, secs(0.05f));
    const model::ViewportCamera3D part_way = scene.camera_3d;
    if (by_mode)
      c.mode = NavigationMode::Pan;
    else
      hold_keys({kSpace});
    // The interrupted travel neither jumps to its target nor returns to its start, and as the
    // camera has not moved no redraw is requested.
    EXPECT_FALSE(tick_camera_navigation(c, scene, secs(0.05f)));
    EXPECT_TRUE(in<ControlState::Idle>(c));
    EXPECT_EQ(scene.camera_3d, part_way);
    EXPECT_EQ(scene.phases, std::vector<Phase>{Phase::Ended});
  }
}

// A flat camera is published in 3D terms: it lies at z = 0, looks along -z, keeps its up vector in
// the plane and passes its size on as the orthographic size.
TEST(NavigationTick, TwoDimensionalCameraIsPublishedOnTheGroundPlane) {
  model::Camera2D flat;
  flat.position = {3, -2};
  flat.up = {0.6f, 0.8f};
  flat.size = 7;
  const model::Camera published = published_camera(flat);
  EXPECT_EQ(vec(published.position), (Vec3{3, -2, 0}));
  EXPECT_EQ(vec(published.forward), (Vec3{0, 0, -1}));
  EXPECT_EQ(vec(published.up), (Vec3{0.6f, 0.8f, 0}));
  EXPECT_EQ(published.near, 0.0f);
  EXPECT_EQ(published.far, 1.0f);
  EXPECT_EQ(published.projection, ProjectionType::orthographic(7));
}

}  // namespace
}  // namespace orvel
