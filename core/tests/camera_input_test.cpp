/*
 * Drives camera input through an editor with two 3D panels and checks the cameras, controller
 * states and view cameras that come out. Input enters either as an InputEvent through the routing
 * functions or as a CameraGizmoEvent through apply_panel_camera_command. Both act on a panel's
 * camera_controller, whose state lasts between calls, so the order of commands within a test
 * matters: an orbit needs its BeginDrag first. The last test needs no editor and checks how raw
 * events are converted into CameraInput alternatives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/state/viewport/camera_input.h"
#include "core/state/interaction_modal.h"
#include "editor_test_support.h"
#include "held_keys.h"
#include "surface_fixture.h"

namespace orvel {
namespace {

using model::ViewportSceneContent;

// Panels and panel_view_states run in parallel: index i names one panel in both, and the helpers
// below rely on that.
class CameraInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::release_all_keys();
    // A split view: two 3D panels over one quad.
    editor.model.layout.panels.assign(2, model::Panel{});
    // Clearing first gives both views fresh state; resize alone would keep existing elements as
    // they were.
    editor.panel_view_states.clear();
    editor.panel_view_states.resize(2);
    for (std::size_t i = 0; i < 2; ++i) {
      editor.panel_view_states[i].resize(200 << 8, 100 << 8, 1.0f);
      editor.panel_view_states[i].blit_camera = panel_blit_camera(editor.model.layout.panels[i]);
    }
    testing::add_quad(editor, 0, {-1, -1}, {1, 1});
  }
  model::Camera& camera(std::size_t i) { return editor.model.layout.panels[i].camera_3d.camera; }
  CameraController& controller(std::size_t i) { return editor.panel_view_states[i].camera_controller; }
  // The one axis_or_track slot holds an axis for SelectAxis and a track number for BeginDrag and
  // EndDrag. The panel index is passed on unchecked, so a test can name a panel that does not
  // exist.
  void command(std::size_t panel, CameraGizmoEventKind kind, std::uint8_t axis_or_track, float dx = 0, float dy = 0,
               bool positive = true) {
    apply_panel_camera_command(panel, editor, CameraGizmoEvent{kind, axis_or_track, positive, false, dx, dy});
  }

  EditorState editor = testing::make_editor();
};

InputEvent wheel(float dy) { return InputEvent::Wheel{0, 0, dy, 100, 50}; }

TEST_F(CameraInputTest, BroadcastScrollMovesEveryPanelAndRedrawsThePickTargets) {
  // Both panels start from the same default camera, so one copy serves as the starting point for
  // either.
  const model::Camera before = camera(0);
  int blits = 0;
  route_camera_input_all_panels(editor, wheel(3), nullptr, [&](EditorState&) { ++blits; });
  EXPECT_EQ(blits, 1);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(camera(i).position, before.position) << i;
    // The view takes the moved camera, planes fitted to the quad.
    EXPECT_EQ(editor.panel_view_states[i].blit_camera, camera(i)) << i;
  }

  // Addressed to panel 1 alone: panel 0 stays, yet its view is refreshed all the same.
  const model::Camera zero = camera(0), one = camera(1);
  route_panel_camera_input(1, editor, wheel(3));
  EXPECT_EQ(camera(0).position, zero.position);
  EXPECT_NE(camera(1).position, one.position);
}

TEST_F(CameraInputTest, NothingMovesWhileAModalRuns) {
  editor.modal->state = InteractionModal::kStroke;
  const model::Camera before = camera(0);
  int blits = 0;
  route_camera_input_all_panels(editor, wheel(3), nullptr, [&](EditorState&) { ++blits; });
  route_panel_camera_input(0, editor, wheel(3));
  // The Down comes first so that the Drag has a press to continue; a lone Drag could be ignored
  // for want of one and would prove nothing about the modal.
  route_panel_camera_input(0, editor, InputEvent::Pointer{10, 10, 0, 0, 1, 0, 0, PointerPhase::Down});
  route_panel_camera_input(0, editor, InputEvent::Pointer{60, 40, 0, 0, 1, 0, 0, PointerPhase::Drag});
  command(0, CameraGizmoEventKind::BeginDrag, 0);
  command(0, CameraGizmoEventKind::Drag, 0, 30, 0);
  command(0, CameraGizmoEventKind::SelectAxis, 0);
  EXPECT_EQ(blits, 0);
  EXPECT_EQ(camera(0), before);
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(controller(0).state.value));
}

TEST_F(CameraInputTest, CompassOrbitMovesOnlyOnARealDelta) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  command(0, CameraGizmoEventKind::Drag, 0, 20, 0);  // no orbit begun
  // Taken after the stray drag. The later check that panel 1 still equals this position therefore
  // also shows that the stray drag left panel 0 where both began.
  const model::Camera idle = camera(0);
  command(0, CameraGizmoEventKind::BeginDrag, 4);
  ASSERT_TRUE(std::holds_alternative<ControlState::GizmoDrag>(controller(0).state.value));
  EXPECT_EQ(camera(0).position, idle.position);
  struct Case {
    float dx, dy;
  };
  // The orbit stays open through these cases. A NaN or infinity in one component voids the whole
  // delta, even when the other is a plain 3.
  for (const Case c : {Case{0, 0}, Case{nan, 3}, Case{3, nan}, Case{INFINITY, 0}}) {
    command(0, CameraGizmoEventKind::Drag, 0, c.dx, c.dy);
    EXPECT_EQ(camera(0).position, idle.position) << c.dx << ", " << c.dy;
  }
  // This Drag carries track 0 while the orbit began with 4, and still moves the camera: the track
  // number counts when the orbit is ended.
  command(0, CameraGizmoEventKind::Drag, 0, 20, 0);
  EXPECT_NE(camera(0).position, idle.position);
  EXPECT_EQ(camera(1).position, idle.position);  // the other panel stays

  // Only the track that began the orbit ends it.
  command(0, CameraGizmoEventKind::EndDrag, 5);
  EXPECT_TRUE(std::holds_alternative<ControlState::GizmoDrag>(controller(0).state.value));
  command(0, CameraGizmoEventKind::EndDrag, 4);
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(controller(0).state.value));
}

TEST_F(CameraInputTest, AxisViewTravelsToTheAxisAtTheSameDistance) {
  camera(0).position = {0, 0, 5};
  command(0, CameraGizmoEventKind::SelectAxis, 0, 0, 0, /*positive=*/true);
  // The target is a pose read as at(row, column): column 3 is the eye, column 2 the back axis,
  // column 1 up. The eye stood 5 from the origin on z, so it must arrive at x = 5.
  const auto* travel = std::get_if<ControlState::Travel>(&controller(0).state.value);
  ASSERT_TRUE(travel);
  // Eye on +x, looking along -x, +y up.
  EXPECT_NEAR(travel->target.at(0, 3), 5.0f, 1e-5f);
  EXPECT_NEAR(travel->target.at(1, 3), 0.0f, 1e-5f);
  EXPECT_NEAR(travel->target.at(0, 2), 1.0f, 1e-5f);  // back column = +x
  EXPECT_NEAR(travel->target.at(1, 1), 1.0f, 1e-5f);

  // Looking down y turns the up vector to -z.
  command(1, CameraGizmoEventKind::SelectAxis, 1, 0, 0, /*positive=*/true);
  travel = std::get_if<ControlState::Travel>(&controller(1).state.value);
  ASSERT_TRUE(travel);
  EXPECT_NEAR(travel->target.at(1, 3), 5.0f, 1e-5f);
  EXPECT_NEAR(travel->target.at(2, 1), -1.0f, 1e-5f);
}

TEST_F(CameraInputTest, CommandsThatDoNothing) {
  controller(0).state.value = ControlState::Idle{};
  command(0, CameraGizmoEventKind::SelectAxis, 3);  // no such axis
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(controller(0).state.value));
  // With two panels, index 7 must be turned away before anything is indexed by it.
  command(7, CameraGizmoEventKind::SelectAxis, 0);  // no such panel
  editor.model.layout.panels[1].content = ViewportSceneContent::Uv2d;
  // Gizmo commands apply to 3D content, so on a UV panel neither the controller nor the 2D camera
  // may change.
  const model::Camera2D flat = editor.model.layout.panels[1].camera_2d.camera;
  command(1, CameraGizmoEventKind::SelectAxis, 0);
  command(1, CameraGizmoEventKind::BeginDrag, 0);
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(controller(1).state.value));
  EXPECT_EQ(editor.model.layout.panels[1].camera_2d.camera, flat);
}

TEST(CameraInputOf, EveryEventKindReachesTheController) {
  const CameraInput pointer = camera_input_of(InputEvent::Pointer{3, 4, 0, 0, 1, 0, 2, PointerPhase::Up,
                                                                  PointerKind::Touch});
  const auto* p = std::get_if<CameraPointerInput>(&pointer);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->position, (Vec2{3, 4}));
  EXPECT_EQ(p->pointer_id, 2);
  // Phase and device arrive as plain numbers: Up must come out as 3 and Touch as 2.
  EXPECT_EQ(p->phase, 3);
  EXPECT_EQ(p->device, 2);
  const CameraInput key = camera_input_of(InputEvent::Key{44, 1, 1});
  ASSERT_TRUE(std::holds_alternative<CameraButtonInput>(key));
  EXPECT_TRUE(std::get<CameraButtonInput>(key).is_key);
  EXPECT_TRUE(std::get<CameraButtonInput>(key).released);
  EXPECT_TRUE(std::holds_alternative<CameraUnreadInput>(camera_input_of(InputEvent::Shortcut{})));
  EXPECT_EQ(std::get<CameraTextInput>(camera_input_of(InputEvent::Text{{}, "ab"})).text, "ab");
  const CameraInput scroll = camera_input_of(wheel(2));
  EXPECT_EQ(std::get<CameraScrollInput>(scroll).dy, 2.0f);
  EXPECT_EQ(std::get<CameraScrollInput>(scroll).position, (Vec2{100, 50}));
}

}  // namespace
}  // namespace orvel
