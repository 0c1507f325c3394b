/*
 * Feeds a CameraController made-up pointer, touch, scroll and button input against a fake scene,
 * then checks what it returns, which phases it reports and where the camera ends up. hold_keys
 * sets which keys count as held; the controller finds them without being passed them, so the
 * setting carries over and tests fix it before they send input. The default scene is 800 by 600
 * with the eye at (0, 0, 5) looking along −z, and most of the expected numbers follow from that. A
 * true return means that the input was handled.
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

constexpr std::uint32_t kSpace = 44, kCtrl = 224, kShift = 225;

// Phase 0 is a press, 1 a move while pressed, 2 a move without a press and 3 a release. The last
// field tells a mouse (0) from a touch (2).
CameraInput mouse(float x, float y, std::uint8_t phase, std::uint8_t button = 0) {
  return CameraPointerInput{{x, y}, button, phase, 0};
}
CameraInput touch(float x, float y, std::uint8_t phase, std::uint8_t finger) {
  return CameraPointerInput{{x, y}, finger, phase, 2};
}
// Kind 0 is the wheel, 1 a scroll that pans and 2 a magnify gesture.
CameraInput scroll(std::uint32_t kind, float dx, float dy, float x, float y) {
  return CameraScrollInput{kind, dx, dy, {x, y}};
}

// A scene with a track parser whose touch tracks follow the fingers the test puts down.
struct TouchScene {
  // The scene points at the parser inside the same object, so a copied TouchScene would still
  // refer to the parser of the one it was copied from.
  TouchScene() { scene.parser = &parser; }
  bool finger(CameraController& c, std::uint8_t id, float x, float y, std::uint8_t phase) {
    const TrackPhase p = phase == 0 ? TrackPhase::Down : phase == 1 ? TrackPhase::Drag : TrackPhase::Up;
    // The parser must see the contact first, so that the tracks are up to date when the controller
    // handles the same event.
    parser.apply_pointer(TrackPointerKind::Touch, id, p, x, y);
    return c.handle_pointer_input(touch(x, y, phase, id), scene);
  }
  // The clock stands still at one second, so no movement in these tests has a measurable speed.
  InputState parser{[] { return Duration::from_millis(1000); }};
  FakeCameraScene scene;
};

TEST(CameraController, HeldBindingsSelectTheMode) {
  const ControllerSettings settings;
  struct Case {
    std::vector<std::uint32_t> keys;
    std::optional<NavigationMode> mode;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{kShift, kCtrl}, std::nullopt},  // nothing without Space
      {{kSpace}, NavigationMode::Rotate},
      {{kSpace, kShift}, NavigationMode::Pan},
      {{kSpace, kCtrl}, NavigationMode::Zoom},
      {{kSpace, kShift, kCtrl}, NavigationMode::Roll},
  };
  for (const Case& c : cases) {
    hold_keys(c.keys);
    // The key count is printed on failure to tell which case it was.
    EXPECT_EQ(held_navigation_mode(settings), c.mode) << c.keys.size();
  }
}

TEST(CameraController, TravelLastsTheSinglePrecisionFifthOfASecond) {
  // 0.2f is really about 0.20000000298, which makes 200,000,003 ns instead of an even 200,000,000.
  EXPECT_EQ(ControllerSettings{}.travel_duration, Duration::from_nanos(200'000'003));
}

TEST(CameraController, PointerDragReportsItsPhases) {
  FakeCameraScene scene;
  CameraController controller;

  hold_keys({});
  // With no key held a press starts nothing: no phase is reported and the state stays Idle.
  EXPECT_FALSE(controller.handle_pointer_input(mouse(400, 300, 0), scene));
  EXPECT_TRUE(scene.phases.empty());
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(controller.state.value));

  hold_keys({kSpace});
  EXPECT_TRUE(controller.handle_pointer_input(mouse(400, 300, 0), scene));
  EXPECT_TRUE(controller.handle_pointer_input(mouse(420, 300, 1), scene));
  EXPECT_FALSE(controller.handle_pointer_input(mouse(420, 300, 1), scene));  // no movement
  EXPECT_FALSE(controller.handle_pointer_input(mouse(10, 10, 0, 1), scene));  // second press
  auto* drag = std::get_if<ControlState::Drag>(&controller.state.value);
  ASSERT_NE(drag, nullptr);
  // Still the place of the last real move, so the refused press at (10, 10) has not touched the
  // drag.
  EXPECT_EQ(std::get<ControlState::PointerDrag>(drag->gesture).last_position, (Vec2{420, 300}));
  EXPECT_TRUE(controller.handle_pointer_input(mouse(420, 300, 3), scene));
  // Three inputs were handled after the key went down, and there are three Moved, with Started
  // ahead of the first and Ended ahead of the last. The refused inputs left no trace.
  EXPECT_EQ(scene.phases, (std::vector<Phase>{Phase::Started, Phase::Moved, Phase::Moved,
                                               Phase::Ended, Phase::Moved}));
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(controller.state.value));
  EXPECT_LT(scene.camera().position().x, -0.1f);  // orbited
  // An orbit changes the direction from the origin but not the distance, which stays at the
  // initial 5.
  EXPECT_NEAR(testing::distance(scene.camera().position(), {}), 5.0f, 5e-4f);
}

TEST(CameraController, HeldModesPickTheMove) {
  {
    // Zoom: 20 px down at speed 0.5 covers 10 % of the 5 units to the grabbed point.
    FakeCameraScene scene;
    scene.pick_plane();
    CameraController controller;
    hold_keys({kSpace, kCtrl});
    // This is the centre of the 800 by 600 view, counted from pixel centres, so the grabbed point
    // is (0, 0, 0) and the zoom moves the eye along z alone.
    controller.handle_pointer_input(mouse(399.5f, 299.5f, 0), scene);
    controller.handle_pointer_input(mouse(419.5f, 319.5f, 1), scene);
    EXPECT_TRUE(near_vec(scene.camera().position(), {0, 0, 4.5f}));
  }

  // A pan keeps the grabbed point under the pointer.
  FakeCameraScene scene;
  scene.pick_plane();
  CameraController controller;
  hold_keys({kSpace, kShift});
  controller.handle_pointer_input(mouse(300, 200, 0), scene);
  // Has to be picked before the move, since picking goes through the camera as it stands at that
  // moment.
  const Vec3 grabbed = *scene.pick_point(300, 200);
  controller.handle_pointer_input(mouse(350, 260, 1), scene);
  EXPECT_TRUE(near_vec(*scene.pick_point(350, 260), grabbed, 1e-3f));
}

TEST(CameraController, PointerTracks) {
  EXPECT_EQ(pointer_track(1, 0), 3);
  EXPECT_EQ(pointer_track(1, 1), 4);
  // Numbers past the last known one share its track: 9 gives 4 just as 1 does, and further down 7
  // gives 2.
  EXPECT_EQ(pointer_track(1, 9), 4);
  EXPECT_EQ(pointer_track(0, 1), 1);
  EXPECT_EQ(pointer_track(0, 7), 2);
}

TEST(CameraController, ActivationVariants) {
  hold_keys({kSpace});
  FakeCameraScene scene;
  CameraController only_right;
  only_right.settings.activation = 1;
  only_right.settings.activation_button = 1;
  // Activation 1 accepts the chosen button only, so button 0 is refused although Space is held.
  EXPECT_FALSE(only_right.handle_pointer_input(mouse(400, 300, 0, 0), scene));
  EXPECT_TRUE(only_right.handle_pointer_input(mouse(400, 300, 0, 1), scene));

  // Activation 2: holding the mode drags with no press; letting go ends the drag.
  FakeCameraScene hover_scene;
  CameraController hover;
  hover.settings.activation = 2;
  EXPECT_TRUE(hover.handle_pointer_input(mouse(400, 300, 2), hover_scene));
  EXPECT_TRUE(hover.handle_pointer_input(mouse(430, 300, 2), hover_scene));
  hold_keys({});
  // The first move after letting go is still handled, because it is what ends the drag. The one
  // after it finds nothing to do.
  EXPECT_TRUE(hover.handle_pointer_input(mouse(440, 300, 2), hover_scene));
  EXPECT_FALSE(hover.handle_pointer_input(mouse(450, 300, 2), hover_scene));
  EXPECT_EQ(hover_scene.phases, (std::vector<Phase>{Phase::Started, Phase::Moved, Phase::Moved,
                                                     Phase::Ended, Phase::Moved}));
}

TEST(CameraController, FingersComeAndGo) {
  hold_keys({});
  TouchScene t;
  t.scene.pick_plane();
  CameraController c;
  EXPECT_TRUE(t.finger(c, 0, 300, 300, 0));
  EXPECT_TRUE(t.finger(c, 1, 500, 300, 0));
  // Refers to the Drag inside the state. It stays valid while fingers come and go, because only
  // the gesture within it is replaced, but not once the state turns to Inertia.
  auto& drag = std::get<ControlState::Drag>(c.state.value);
  EXPECT_TRUE(std::holds_alternative<ControlState::TwoFingerDrag>(drag.gesture));
  // The second finger moves away from the first, from 200 px apart to 220, and then lifts.
  EXPECT_TRUE(t.finger(c, 1, 520, 300, 1));
  EXPECT_TRUE(t.finger(c, 1, 520, 300, 3));

  // One finger left: a rotation on it, with a pivot grabbed afresh.
  auto* one = std::get_if<ControlState::OneFingerDrag>(&drag.gesture);
  ASSERT_NE(one, nullptr);
  // Finger 0 is on track 5, so the rotation has passed to the finger that is still down.
  EXPECT_EQ(one->track, 5);
  // The two-finger gesture's pivot is not carried over; the next move picks one, as checked below.
  EXPECT_EQ(one->pivot, std::nullopt);
  EXPECT_EQ(one->last_position, (Vec2{300, 300}));
  const float before = t.scene.camera().position().x;
  EXPECT_TRUE(t.finger(c, 0, 330, 300, 1));
  EXPECT_TRUE(one->pivot.has_value());
  EXPECT_LT(t.scene.camera().position().x, before);

  // The last finger's rotation coasts on (here at no speed, as the clock stood still), and
  // the next frame ends it.
  EXPECT_TRUE(t.finger(c, 0, 330, 300, 3));
  EXPECT_TRUE(std::holds_alternative<ControlState::Inertia>(c.state.value));
  EXPECT_TRUE(c.touches.empty());
  EXPECT_TRUE(tick_camera_navigation(c, t.scene, Duration::from_millis(16)));
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(c.state.value));
  // Only the first and last phases are checked, so the number of Moved reports in between is left
  // open.
  EXPECT_EQ(t.scene.phases.front(), Phase::Started);
  EXPECT_EQ(t.scene.phases.back(), Phase::Ended);
}

TEST(CameraController, AxisViewRotatesOnlyPastTwelvePixels) {
  hold_keys({});
  TouchScene t;
  // The override makes the view orthographic, as after choosing an axis, and a small slip of the
  // finger must not undo that.
  t.scene.camera().enter_projection_override({0, 0, 0});
  const model::ViewportCamera3D axis_view = t.scene.camera_3d;
  CameraController c;
  t.finger(c, 0, 400, 300, 0);
  EXPECT_FALSE(t.finger(c, 0, 405, 300, 1));
  // What counts is the sum of the steps, 5 + 6 = 11, not the straight distance, which is √(25 +
  // 36) ≈ 7.8. The next step adds 2 and makes 13, past the limit, while the straight distance is
  // still only about 9.2.
  EXPECT_FALSE(t.finger(c, 0, 405, 306, 1));  // 11 px in all
  EXPECT_EQ(t.scene.camera_3d, axis_view);
  EXPECT_TRUE(t.finger(c, 0, 407, 306, 1));  // 13 px
  // The rotation takes the view out of the override, back to its perspective.
  EXPECT_FALSE(t.scene.camera().has_projection_override());
}

TEST(CameraController, ScrollPanHoldsItsGrabWithinFiftyPixels) {
  hold_keys({});
  FakeCameraScene scene;
  scene.pick_plane();
  CameraController c;
  // Events at one place leave the view where it is, whatever their deltas, and so are not handled.
  for (float d : {5.0f, -30.0f, 12.0f}) EXPECT_FALSE(c.handle_pointer_input(scroll(1, d, 2 * d, 400, 300), scene));
  EXPECT_TRUE(near_vec(scene.camera().position(), {0, 0, 5}, 1e-5f));
  // A copy, so that it can be compared after later events have replaced the pivot.
  const Vec3 grabbed = *c.scroll_pivot;

  // This is √(40² + 20²) ≈ 45 px away, inside the limit, so the old grab holds and the view moves
  // to bring it under the new position. The deltas of 1 play no part.
  EXPECT_TRUE(c.handle_pointer_input(scroll(1, 1, 1, 440, 320), scene));
  EXPECT_EQ(*c.scroll_pivot, grabbed);
  EXPECT_TRUE(near_vec(*scene.pick_point(440, 320), grabbed, 1e-3f));

  // Farther away it grabs anew, which moves nothing yet.
  EXPECT_FALSE(c.handle_pointer_input(scroll(1, 1, 1, 600, 320), scene));
  // 160 px from the last event is beyond the limit, so another point of the plane is grabbed.
  EXPECT_FALSE(near_vec(*c.scroll_pivot, grabbed, 1e-2f));
  EXPECT_FALSE(c.handle_pointer_input(scroll(1, 0, 0, 600, 320), scene));
}

TEST(CameraController, WheelZoomsIn3dAndZoomsAboutThePointerOrPansIn2d) {
  hold_keys({});
  FakeCameraScene scene;
  CameraController c;
  // In 3D the wheel's sideways axis does nothing.
  EXPECT_FALSE(c.handle_pointer_input(scroll(0, 3, 0, 400, 300), scene));
  EXPECT_TRUE(c.handle_pointer_input(scroll(0, 0, 1, 400, 300), scene));
  // One notch covers a tenth of the 5 units to the pivot, so the eye lands at 4.5.
  EXPECT_TRUE(near_vec(scene.camera().position(), {0, 0, 4.5f}));

  FakeCameraScene flat{model::ViewportCamera2D{}};
  CameraController c2;
  const auto [w, h] = flat.viewport_size();
  // Reads the camera afresh on each call, so the same pixel can be compared before and after a
  // notch.
  const auto under = [&](float x, float y) { return flat.camera().pixel_ray(w, h, x, y).origin; };
  // Up zooms in, down zooms out, each about the point under the pointer, which stays under it.
  for (const float notch : {2.0f, -3.0f}) {
    const float size = flat.camera_2d.camera.size;
    const Vec3 held = under(100, 50);
    EXPECT_TRUE(c2.handle_pointer_input(scroll(0, 0, notch, 100, 50), flat)) << notch;
    // One comparison serves both directions: the size must shrink for the positive notch and must
    // not for the negative one.
    EXPECT_EQ(flat.camera_2d.camera.size < size, notch > 0) << notch;
    EXPECT_TRUE(near_vec(under(100, 50), held, 1e-4f)) << notch;
  }
  // The horizontal wheel pans sideways, the size kept.
  const model::Camera2D before = flat.camera_2d.camera;
  EXPECT_TRUE(c2.handle_pointer_input(scroll(0, 3, 0, 400, 300), flat));
  EXPECT_GT(flat.camera_2d.camera.position[0], before.position[0]);
  EXPECT_EQ(flat.camera_2d.camera.position[1], before.position[1]);
  EXPECT_EQ(flat.camera_2d.camera.size, before.size);
  // A notch that cannot move the camera reports nothing handled.
  flat.camera_2d.camera.size = 0.001f;
  // The size is already so small that zooming in leaves it as it is, and an unchanged camera means
  // not handled.
  EXPECT_FALSE(c2.handle_pointer_input(scroll(0, 0, 1, 400, 300), flat));
  EXPECT_FALSE(c2.handle_pointer_input(scroll(0, 0, 0, 400, 300), flat));

  c.settings.scroll_enabled = false;
  EXPECT_FALSE(c.handle_pointer_input(scroll(0, 0, 1, 400, 300), scene));
}

TEST(CameraController, ZoomButtons) {
  hold_keys({});
  FakeCameraScene scene;
  CameraController c;
  // The zoom bindings are empty by default, so the same key that works further down is ignored
  // here.
  EXPECT_FALSE(c.handle_pointer_input(CameraButtonInput{10, true, false}, scene));
  // A binding matches on the code and on whether it is a key: code 10 as a key zooms in, and code
  // 2 as something other than a key zooms out.
  c.settings.zoom_in_binding = InputBinding{10, true};
  c.settings.zoom_out_binding = InputBinding{2, false};
  EXPECT_FALSE(c.handle_pointer_input(CameraButtonInput{10, true, true}, scene));  // released
  EXPECT_FALSE(c.handle_pointer_input(CameraButtonInput{10, false, false}, scene));  // not a key
  EXPECT_TRUE(c.handle_pointer_input(CameraButtonInput{10, true, false}, scene));
  EXPECT_TRUE(near_vec(scene.camera().position(), {0, 0, 4.5f}));
  EXPECT_TRUE(c.handle_pointer_input(CameraButtonInput{2, false, false}, scene));
  // Zooming out adds a tenth of the current distance, 4.5 + 0.45 = 4.95, so one step out does not
  // quite undo one step in.
  EXPECT_TRUE(near_vec(scene.camera().position(), {0, 0, 4.95f}));
  EXPECT_FALSE(c.handle_pointer_input(CameraTextInput{"x"}, scene));
  EXPECT_FALSE(c.handle_pointer_input(CameraUnreadInput{}, scene));
}

// The pivot comes from a pick if there is one, otherwise from the plane through the camera's
// origin, and if that lies behind the eye, from one unit of depth ahead: 5 − 1 = 4.
TEST(ResolvePivot, FallsBackFromPickToTheOriginPlaneToOneStepAhead) {
  struct Case {
    const char* name;
    bool pick;
    Vec3 origin;
    float expect_z;
  };
  const Case cases[] = {
      {"picked", true, {0, 0, -3}, 0.0f},           // the plane z = 0 is hit first
      {"origin plane", false, {0, 0, -3}, -3.0f},
      {"origin behind the eye", false, {0, 0, 9}, 4.0f},
  };
  for (const Case& k : cases) {
    FakeCameraScene scene;
    if (k.pick) scene.pick_plane();
    scene.camera_3d.origin = {k.origin.x, k.origin.y, k.origin.z};
    std::optional<Vec3> pivot;
    // The pixel is well off centre, so a pivot placed on the view axis instead of on the pixel's
    // ray would fail the check below.
    resolve_pivot(pivot, {100, 500}, scene);
    ASSERT_TRUE(pivot.has_value()) << k.name;
    EXPECT_NEAR(pivot->z, k.expect_z, 1e-4f) << k.name;
    const Ray ray = scene.camera().pixel_ray(800, 600, 100, 500);
    const Vec3 v = *pivot - ray.origin;
    // The cross product with the ray's direction vanishes only for a point on the ray's line,
    // wherever along it the point lies.
    EXPECT_NEAR(v.cross(ray.direction).length_squared(), 0.0f, 1e-6f) << k.name;

    // A pivot that is already set must survive, since a gesture resolves it again and has to keep
    // its first grab.
    std::optional<Vec3> kept = Vec3{1, 2, 3};
    resolve_pivot(kept, {100, 500}, scene);
    EXPECT_EQ(*kept, (Vec3{1, 2, 3}));
  }
}

// Whatever these sequences feed the controller, the camera it saves stays usable.
TEST(CameraController, DegenerateInputLeavesTheCameraFinite) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::vector<CameraInput> events;
    std::vector<std::uint32_t> keys;
  };
  // Each case aims at one kind of breakdown. In the huge moves the two drag positions are 6e38
  // apart, more than a float can hold (about 3.4e38), so the difference becomes infinite. The zero
  // viewports would divide by their own size.
  const std::vector<Case> cases = {
      {"nan pointer", 800, 600,
       {mouse(nan, 300, 0), mouse(400, 300, 0), mouse(nan, nan, 1), mouse(410, 300, 1),
        scroll(1, 3, 3, nan, 0), scroll(0, 0, nan, 1, 1), scroll(2, nan, 0, 1, 1), mouse(1, 1, 3)},
       {kSpace}},
      {"zero viewport", 0, 0,
       {mouse(0, 0, 0), mouse(5, 7, 1), mouse(9, 9, 1), mouse(9, 9, 3), scroll(1, 2, 2, 3, 3),
        scroll(2, 4, 0, 3, 3)},
       {kSpace}},
      {"zero viewport roll", 0, 0, {mouse(0, 0, 0), mouse(5, 7, 1), mouse(9, 9, 3)},
       {kSpace, kShift, kCtrl}},
      {"huge moves", 800, 600,
       {mouse(0, 0, 0), mouse(3e38f, -3e38f, 1), mouse(-3e38f, 3e38f, 1), mouse(0, 0, 3)},
       {kSpace}},
      {"magnify far", 800, 600, {scroll(2, 1e30f, 0, 400, 300), scroll(2, -1e30f, 0, 400, 300)},
       {}},
  };
  for (const Case& k : cases) {
    // Each case runs in perspective and again in orthographic projection, where moves are scaled
    // by the view size.
    for (bool ortho : {false, true}) {
      hold_keys(k.keys);
      FakeCameraScene scene;
      if (ortho) scene.camera().set_projection(ProjectionType::orthographic(6));
      // The size is set before any event, so the very first press already meets it.
      scene.width = k.width;
      scene.height = k.height;
      scene.pick_plane();
      CameraController c;
      // The results are ignored: an input may be handled or refused, as long as the saved camera
      // stays finite.
      for (const CameraInput& e : k.events) c.handle_pointer_input(e, scene);
      EXPECT_TRUE(testing::all_finite(scene.camera_3d.camera)) << k.name << " ortho " << ortho;
      for (float v : scene.camera_3d.origin) EXPECT_TRUE(std::isfinite(v)) << k.name;
    }
  }

  // Two fingers on one spot; then every gesture grabbing a point behind the eye.
  hold_keys({});
  TouchScene t;
  t.scene.pick_plane();
  CameraController c;
  // Both fingers start on one spot, so their distance is 0 and any zoom by a ratio of distances
  // would divide by it. The move of finger 0 then gives the first distance above zero.
  t.finger(c, 0, 400, 300, 0);
  t.finger(c, 1, 400, 300, 0);
  t.finger(c, 1, 400, 300, 1);
  t.finger(c, 0, 410, 300, 1);
  t.finger(c, 1, 400, 300, 3);
  // After the second finger lifts, the one left must still be able to rotate from the state the
  // pair left behind.
  t.finger(c, 0, 450, 320, 1);
  EXPECT_TRUE(testing::all_finite(t.scene.camera_3d.camera));

  const std::vector<std::vector<std::uint32_t>> key_sets = {
      {kSpace}, {kSpace, kShift}, {kSpace, kCtrl}, {kSpace, kShift, kCtrl}};
  for (const auto& keys : key_sets) {
    hold_keys(keys);
    // A fresh scene for each set of keys, so damage done by one mode cannot show up under another.
    TouchScene behind;
    // Every pick returns this point, and z = 9 is 4 units behind the eye at z = 5, so depths
    // measured along the view come out negative.
    behind.scene.pick_always({0.5f, 0, 9});
    CameraController b;
    b.handle_pointer_input(mouse(400, 300, 0), behind.scene);
    b.handle_pointer_input(mouse(480, 380, 1), behind.scene);
    b.handle_pointer_input(mouse(480, 380, 3), behind.scene);
    b.handle_pointer_input(scroll(1, 1, 1, 300, 300), behind.scene);
    b.handle_pointer_input(scroll(2, 500, 0, 300, 300), behind.scene);
    // The mouse button is up by now but the keys are still held, so the touches run with the
    // mode's keys down.
    behind.finger(b, 0, 300, 300, 0);
    behind.finger(b, 1, 500, 300, 0);
    behind.finger(b, 1, 560, 340, 1);
    behind.finger(b, 0, 200, 200, 1);
    EXPECT_TRUE(testing::all_finite(behind.scene.camera_3d.camera)) << keys.size();
  }
}

}  // namespace
}  // namespace orvel
