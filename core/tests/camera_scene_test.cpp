/*
 * Checks panel cameras from their projection matrices up to whole frame updates, mostly on an
 * editor with one 400 by 200 panel. An EditorCameraScene is built anew by each scene() call, so
 * whatever has to last, such as the projection override, the travel, the framed contents and the
 * pending refresh, lives in the panel's PanelViewState. Framing fits the camera to the content's
 * bounds, so surfaces are added before it. In 3D it starts a travel, which ticks from
 * panel_camera_ticker carry to its end, while blit_camera receives the resulting camera.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "camera/camera_math.h"
#include "core/document/document_controller.h"
#include "core/document/document_save.h"
#include "core/document/new_document.h"
#include "core/model/expand_geometry.h"
#include "core/state/editor_frame_update.h"
#include "core/state/interaction_modal.h"
#include "core/state/surface_actions.h"
#include "core/state/viewport/camera_framing.h"
#include "core/state/viewport/editor_camera_scene.h"
#include "core/state/viewport/tool_input.h"
#include "editor_test_support.h"
#include "mathlib/mat4_ops.h"
#include "surface_fixture.h"
#include "test_dir.h"
#include "toolkit/platform.h"
#include "trackparser/track_parser.h"

namespace orvel {
namespace {

using model::ViewportSceneContent;
using testing::add_quad;
using testing::single_panel;

// 32 degrees in radians, which is why the expected values below use tan(16 degrees), about
// 0.28675.
constexpr float kFov32 = 0.55850536f;

// The controller asks the platform which keys are held: here none.
class NothingHeld final : public InputStateQuery {
 public:
  bool is_pressed(InputId) const override { return false; }
  bool shift_held() const override { return false; }
  bool alt_held() const override { return false; }
  bool ctrl_held() const override { return false; }
};

// One panel at index 0, whose content a test may switch. The helpers look up the panel and its
// view on each call, because tests that rebuild the panel or assign a new model would leave a kept
// reference dangling.
class EditorCameraSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed through a free function, not through the editor, and before a tick can ask for
    // held keys.
    fill_input_state_query(std::make_shared<NothingHeld>());
    single_panel(editor, ViewportSceneContent::Scene3d, 400, 200);
  }
  // Builds a new shared settings object and swaps it in, rather than editing the one the editor
  // already holds.
  void set_fast_navigation(bool on) {
    settings::UserSettings s;
    s.performance.use_fast_viewport_navigation.value = on;
    editor.settings = settings::make_shared_settings(std::move(s));
  }
  model::Panel& panel() { return editor.model.layout.panels[0]; }
  PanelViewState& view() { return editor.panel_view_states[0]; }
  EditorCameraScene scene() { return EditorCameraScene(editor, panel(), view()); }
  // Ticks the panel's camera until its travel is over.
  void finish_travel() {
    // Ten steps of 0.05 s make 0.5 s, the same time the frame update test spends in a single step
    // to reach the end of a travel.
    auto tick = panel_camera_ticker(editor);
    for (int i = 0; i < 10; ++i) tick(panel(), view(), Duration::from_secs_f32(0.05f), nullptr);
  }
  // True when a refresh is pending whose resample and upload lists both hold exactly one
  // rectangle, the whole panel, and both blits are still due. A view without a pending refresh
  // returns false before the optional is read.
  bool whole_panel_refresh() const {
    const PanelViewState& v = editor.panel_view_states[0];
    if (!v.dirty) return false;
    const model::DirtyRectList whole{v.whole_rect()};
    return v.dirty->resample_rects == whole && v.dirty->upload_rects == whole && v.dirty->tool_blit_pending &&
           v.dirty->display_blit_pending;
  }

  EditorState editor = testing::make_editor();
};

TEST(CameraProjectionTable, ReversedDepthPerspectiveAndOrthographic) {
  model::Camera c;
  c.position = {0, 0, 0};
  c.projection = model::ProjectionType::perspective(kFov32);
  // Depth is reversed: a point on the near plane must map to 1 and one on the far plane to 0. The
  // camera looks along -z from the origin, so the two test points lie at z = -0.01 and z = -100.
  c.near = 0.01f;
  c.far = 100.0f;
  const Mat4 p = model::projection_matrix(c, 1000, 500);
  EXPECT_NEAR(p.at(1, 1), 3.4874f, 1e-4f);  // 1 / tan(16 degrees)
  // The field of view is vertical, so x is scaled down by the aspect ratio: 1000 / 500 = 2 gives
  // 3.4874 / 2, about 1.7437.
  EXPECT_NEAR(p.at(0, 0), 3.4874f / 2.0f, 1e-4f);
  const Mat4 vp = mat4_mul(p, model::view_matrix(c));
  const Vec4 on_near = mat4_mul_vec4(vp, {0, 0, -0.01f, 1});
  const Vec4 on_far = mat4_mul_vec4(vp, {0, 0, -100.0f, 1});
  EXPECT_NEAR(on_near.z / on_near.w, 1.0f, 1e-5f);
  EXPECT_NEAR(on_far.z / on_far.w, 0.0f, 1e-5f);

  // Orthographic 10 on 200 x 100: 10 units across, 5 up.
  c.projection = model::ProjectionType::orthographic(10);
  // The parameter 10 is the full width here. At aspect 2 the height is 5, so the half extents are
  // 5 and 2.5 and this point lands on the corner (1, 1).
  const Vec4 corner = mat4_mul_vec4(mat4_mul(model::projection_matrix(c, 200, 100), model::view_matrix(c)),
                                    {5, 2.5f, 0, 1});
  EXPECT_NEAR(corner.x / corner.w, 1.0f, 1e-6f);
  EXPECT_NEAR(corner.y / corner.w, 1.0f, 1e-6f);
}

TEST(CameraProjectionTable, ClipPlanesReportOnlyAChange) {
  model::ViewportCamera3D camera;
  std::optional<model::ProjectionType> override_state;
  ViewportCamera3DControl control(camera, override_state);
  // Handing back the planes the camera already has must report no change; a caller can then tell
  // whether anything moved.
  EXPECT_FALSE(control.camera_mut().set_clip_planes(camera.camera.near, camera.camera.far));
  EXPECT_TRUE(control.camera_mut().set_clip_planes(0.5f, camera.camera.far));
  // The control works on the camera it was given, so the new plane shows up in the model's own
  // object.
  EXPECT_EQ(camera.camera.near, 0.5f);
  EXPECT_FALSE(control.camera_mut().set_clip_planes(0.5f, camera.camera.far));

  model::ViewportCamera2D flat;
  flat.camera.size = 3;
  ViewportCamera2DControl control_2d(flat);
  // A 2D camera reports no change even for new values, and a perspective projection leaves its
  // size at 3.
  EXPECT_FALSE(control_2d.camera_mut().set_clip_planes(0.1f, 7.0f));
  control_2d.set_projection(model::ProjectionType::perspective(1.0f));
  EXPECT_EQ(flat.camera.size, 3.0f);
}

TEST_F(EditorCameraSceneTest, ActiveCameraFollowsTheContent) {
  panel().camera_2d.camera.position = {3, 4};
  panel().content = ViewportSceneContent::Uv2d;
  EXPECT_FALSE(scene().camera().is_3d());
  EXPECT_EQ(scene().camera().position(), (Vec3{3, 4, 0}));
  // The board has a camera of its own: it still stands at the origin although camera_2d was moved
  // to (3, 4).
  panel().content = ViewportSceneContent::ReferenceBoard;
  EXPECT_EQ(scene().camera().position(), (Vec3{0, 0, 0}));
  panel().content = ViewportSceneContent::Scene3d;
  EXPECT_TRUE(scene().camera().is_3d());
  EXPECT_EQ(scene().viewport_size(), (std::pair<std::uint32_t, std::uint32_t>{400, 200}));
}

TEST_F(EditorCameraSceneTest, TheProjectionOverrideOutlivesEachScene) {
  // The temporary scene is gone at the end of this statement. The override must therefore be kept
  // in the view, where the next scene finds it and can leave it again.
  scene().camera().enter_projection_override({0, 0, 0});
  ASSERT_TRUE(view().projection_override);
  ASSERT_FALSE(panel().camera_3d.camera.projection.is_perspective());
  // The orthographic size is the height the perspective view spans at the pivot, 5 units away: 2 *
  // 0.28675 * 5, about 2.867.
  EXPECT_NEAR(panel().camera_3d.camera.projection.parameter(), 2 * std::tan(kFov32 / 2) * 5, 1e-4f);
  EXPECT_TRUE(scene().camera().has_projection_override());
  scene().camera().leave_projection_override();
  EXPECT_FALSE(view().projection_override);
  // The projection must come back exactly, while the position may differ by rounding.
  EXPECT_EQ(panel().camera_3d.camera.projection, model::Camera{}.projection);
  EXPECT_NEAR(panel().camera_3d.camera.position[2], 5.0f, 1e-5f);
}

TEST_F(EditorCameraSceneTest, PickPointIsTheNearestShownSurface) {
  EXPECT_EQ(scene().pick_point(200, 100), std::nullopt);
  add_quad(editor, -1, {-1, -1}, {1, 1});
  // add_quad returns the index that also addresses surface_runtimes, which is how the tests hide a
  // surface. Seen from the default eye at z = 5, the quad at z = 1 is in front of the one at z =
  // -1.
  const std::size_t nearer = add_quad(editor, 1, {-1, -1}, {1, 1}, /*faces_plus_z=*/false);
  // Back faces count for depth picks.
  auto hit = scene().pick_point(199.5f, 99.5f);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->z, 1.0f, 1e-5f);
  editor.surface_runtimes[nearer].visible = false;
  hit = scene().pick_point(199.5f, 99.5f);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->z, -1.0f, 1e-5f);
  // A pixel beside both quads.
  EXPECT_EQ(scene().pick_point(0, 0), std::nullopt);
}

TEST_F(EditorCameraSceneTest, SceneBoundsCoverShownSurfacesOnly) {
  // With no surface there is no box at all, rather than an empty or zero one.
  EXPECT_EQ(scene().scene_bounds(), std::nullopt);
  add_quad(editor, 0, {-1, -2}, {1, 2});
  const std::size_t hidden = add_quad(editor, 3, {5, 5}, {6, 6});
  editor.surface_runtimes[hidden].visible = false;
  const auto bounds = scene().scene_bounds();
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->min, (Vec3{-1, -2, 0}));
  EXPECT_EQ(bounds->max, (Vec3{1, 2, 0}));
  // The framing box takes the hidden surface too.
  const auto framed = panel_content_bounds(editor, 0);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->min, (Vec3{-1, -2, 0}));
  EXPECT_EQ(framed->max, (Vec3{6, 6, 3}));
}

TEST_F(EditorCameraSceneTest, NavigationStatesWithFastNavigation) {
  set_fast_navigation(true);
  // Fast navigation asks for no refresh at the start or during the move and leaves it to the end
  // of the navigation. One scene serves the whole sequence, since its effects land in the view.
  EditorCameraScene s = scene();
  s.set_navigation_state(NavigationPhase::Started);
  EXPECT_FALSE(view().dirty);
  s.set_navigation_state(NavigationPhase::Moved);
  EXPECT_FALSE(view().dirty);
  s.set_navigation_state(NavigationPhase::Ended);
  EXPECT_TRUE(whole_panel_refresh());
  // A move while the refresh state is open resets it to the whole panel.
  view().dirty->resample_rects.clear();
  // The pending refresh is now spoiled in two ways, a missing rectangle and a cleared flag, and a
  // single move has to mend both.
  view().dirty->tool_blit_pending = false;
  s.navigation_moved();
  EXPECT_TRUE(whole_panel_refresh());
}

TEST_F(EditorCameraSceneTest, NavigationStatesWithoutFastNavigation) {
  set_fast_navigation(false);
  EditorCameraScene s = scene();
  for (NavigationPhase phase : {NavigationPhase::Started, NavigationPhase::Moved, NavigationPhase::Ended}) {
    // Cleared for each phase, so that a refresh requested by Started cannot stand in for one that
    // Moved or Ended failed to request.
    view().dirty.reset();
    s.set_navigation_state(phase);
    EXPECT_TRUE(whole_panel_refresh()) << static_cast<int>(phase);
  }
}

TEST_F(EditorCameraSceneTest, RefreshFitsClipPlanesAndPublishesTheCamera) {
  add_quad(editor, 0, {-1, -1}, {1, 1});
  ToolSample press;
  press.phase = PointerPhase::Down;
  // Called directly, and by a tool press (whose stroke projects through the panel's camera).
  const std::function<void()> refreshes[] = {[&] { refresh_panel_cameras(editor, nullptr); },
                                             [&] { handle_tool_input(0, editor, press); }};
  for (const auto& refresh : refreshes) {
    // Set again for each round, because the first refresh has already fitted the planes and
    // published the camera. Without this the second one could do nothing and still pass.
    panel().camera_3d.camera.position = {0, 0, 10};
    panel().camera_3d.camera.near = 0.5f;
    view().blit_camera = {};
    refresh();
    // The quad lies in the plane z = 0, square to the view, so its depth from the eye at z = 10 is
    // 10.
    EXPECT_NEAR(panel().camera_3d.camera.near, 10.0f, 1e-4f);
    // Whole cameras are compared, planes included, so the view has to receive the camera after the
    // planes are fitted, not before.
    EXPECT_EQ(view().blit_camera, panel().camera_3d.camera);
  }
}

TEST_F(EditorCameraSceneTest, FramingAScene3dBoxTravelsToTheEye) {
  set_fast_navigation(true);
  add_quad(editor, -1, {-1, -1}, {1, 1});
  add_quad(editor, 1, {-1, -1}, {1, 1});
  // The start is off axis and tilted, so reaching the centred pose has to change both position and
  // direction.
  panel().camera_3d.camera.position = {3, 2, 9};
  panel().camera_3d.camera.forward = {-0.3f, -0.2f, -0.93f};
  frame_panel_camera(editor, 0);
  EXPECT_TRUE(std::holds_alternative<ControlState::Travel>(view().camera_controller.state.value));
  EXPECT_FALSE(view().dirty);  // Started: the GPU material shows while travelling
  finish_travel();
  const model::Camera& c = panel().camera_3d.camera;
  EXPECT_NEAR(c.position[0], 0.0f, 1e-4f);
  EXPECT_NEAR(c.position[1], 0.0f, 1e-4f);
  // The two quads span a cube of side 2 around the origin. Its half diagonal is sqrt(3), about
  // 1.732, and 1.2 * 1.732 / 0.28675 gives 7.2485.
  EXPECT_NEAR(c.position[2], 7.2485f, 1e-3f);  // 1.2 sqrt(3) / tan(16 degrees)
  EXPECT_NEAR(c.forward[2], -1.0f, 1e-5f);
  EXPECT_NEAR(c.up[1], 1.0f, 1e-5f);
  EXPECT_EQ(panel().camera_3d.origin, (model::Vec3f{0, 0, 0}));
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(view().camera_controller.state.value));
  EXPECT_TRUE(whole_panel_refresh());  // Ended rebuilt the CPU-sampled material
  EXPECT_EQ(view().blit_camera, c);
}

TEST_F(EditorCameraSceneTest, TheFrameUpdateTicksPanelCamerasThroughTheirScenes) {
  add_quad(editor, 0, {-1, -1}, {1, 1});
  frame_panel_camera(editor, 0);
  EditorFrameServices services;
  // The frame update is handed the camera ticker as a service callback, here the same one
  // finish_travel uses directly.
  services.tick_camera_navigation = panel_camera_ticker(editor);
  EXPECT_TRUE(pump_document_controller(editor, Duration::from_secs_f32(0.5f), FrameContext{}, services));
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(view().camera_controller.state.value));
  // One flat quad has the half diagonal sqrt(2), so the eye ends near 1.2 * 1.4142 / 0.28675,
  // about 5.918.
  EXPECT_NEAR(panel().camera_3d.camera.position[2], 1.2f * std::sqrt(2.0f) / std::tan(kFov32 / 2), 1e-3f);
  EXPECT_EQ(view().blit_camera, panel().camera_3d.camera);
}

// A compass drag whose end event was lost ends at the next frame: the frame's track parser no
// longer holds its pointer, so the panel leaves the navigation material.
TEST_F(EditorCameraSceneTest, TheFrameUpdateEndsADragWhosePointerVanished) {
  add_quad(editor, 0, {-1, -1}, {1, 1});
  // Set by hand, as if an orbit had begun with track 3.
  view().camera_controller.state.value = ControlState::GizmoDrag{3};
  EditorFrameServices services;
  services.tick_camera_navigation = panel_camera_ticker(editor);
  const InputState tracks;  // no pointer down
  pump_document_controller(editor, Duration::from_secs_f32(0.02f), FrameContext{nullptr, &tracks}, services);
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(view().camera_controller.state.value));
}

TEST_F(EditorCameraSceneTest, EachContentIsFramedOnceByTheFirstFraming) {
  add_quad(editor, 0, {-1, -1}, {1, 1});
  auto travelling = [&] { return std::holds_alternative<ControlState::Travel>(view().camera_controller.state.value); };
  frame_new_panel_contents(editor);
  EXPECT_TRUE(travelling());
  finish_travel();
  // Scene3d is now listed in framed_contents, so the second call has to leave the camera alone.
  frame_new_panel_contents(editor);
  EXPECT_FALSE(travelling());
  panel().content = ViewportSceneContent::Uv2d;
  frame_new_panel_contents(editor);
  EXPECT_TRUE(travelling());
  // The list keeps the order in which contents were first framed.
  EXPECT_EQ(view().framed_contents,
            (std::vector<ViewportSceneContent>{ViewportSceneContent::Scene3d, ViewportSceneContent::Uv2d}));
}

// The camera a document was saved with is its view: an open keeps it through the first
// framing; a content whose camera was never moved is still framed when first shown.
TEST_F(EditorCameraSceneTest, AnOpenedDocumentKeepsTheViewItWasSavedWith) {
  add_quad(editor, 0, {-1, -1}, {1, 1});
  panel().camera_3d.camera.position = {3, 2, 9};
  panel().camera_3d.camera.forward = {-0.3f, -0.2f, -0.93f};
  // A copy, because editor.model is about to be replaced.
  const model::Camera saved = panel().camera_3d.camera;
  testing::TestDir dir;
  const PersistentFile file = PersistentFile::file_system(dir / "view.orv");
  ASSERT_TRUE(save_document({}, file, editor.model).ok());
  // A new model and a reset runtime come between save and open, so the saved view can reach the
  // camera through the file and not through leftover state.
  editor.model = model::new_document_model();
  reset_document_runtime(editor);

  editor.document_controller->pending_command = DocumentCommand::open(file);
  ASSERT_TRUE(handle_document_command(editor).ok());
  // The refresh after the open builds the surfaces' geometry, which framing would fit.
  with_live_surfaces(editor, [&](std::vector<model::LiveMeshSurface>& surfaces) {
    for (model::LiveMeshSurface& s : surfaces) model::compute_expand_geometry(s, editor.model.texture_sets, true);
  });
  // Guards the next check: without bounds there would be nothing to fit, and the missing travel
  // would say nothing about the saved view.
  ASSERT_TRUE(panel_content_bounds(editor, 0));
  auto travelling = [&] { return std::holds_alternative<ControlState::Travel>(view().camera_controller.state.value); };
  frame_new_panel_contents(editor);
  EXPECT_FALSE(travelling());
  // Ticks run even though no travel is expected, to show that nothing moves the camera later
  // either.
  finish_travel();
  EXPECT_EQ(panel().camera_3d.camera.position, saved.position);
  EXPECT_EQ(panel().camera_3d.camera.forward, saved.forward);

  panel().content = ViewportSceneContent::Uv2d;
  frame_new_panel_contents(editor);
  EXPECT_TRUE(travelling());
}

TEST_F(EditorCameraSceneTest, FramingAUvPanelSetsTheSizeAtOnce) {
  single_panel(editor, ViewportSceneContent::Uv2d, 300, 300);
  panel().camera_2d.camera.size = 10;
  EXPECT_TRUE(frame_camera_on_bounds(editor, 0, panel_content_bounds(editor, 0), 0));
  // The size drops from 10 to 1.2, the margin factor times an extent of 1. No tick runs between
  // the call and this check, and blit_camera must already agree.
  EXPECT_NEAR(panel().camera_2d.camera.size, 1.2f, 1e-6f);
  EXPECT_EQ(view().blit_camera.projection, model::ProjectionType::orthographic(panel().camera_2d.camera.size));
}

TEST_F(EditorCameraSceneTest, ReferenceBoardBoxesAndFramingGuards) {
  single_panel(editor, ViewportSceneContent::ReferenceBoard, 300, 300);
  EXPECT_EQ(panel_content_bounds(editor, 0), std::nullopt);
  model::ImageReference image;
  image.resolution = {100, 50};
  image.position = {10, 20};
  image.scale = 0.5f;
  editor.model.references.images.push_back(image);
  // The same object is pushed again as a hidden image far away; push_back copied the first, so
  // that one stays visible. If the hidden one counted, the minimum would fall to -500.
  image.visible = false;
  image.position = {-500, -500};
  editor.model.references.images.push_back(image);
  const auto box = panel_content_bounds(editor, 0);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->min, (Vec3{10, 20, 0}));
  // The position is the lower corner and the scaled resolution is added to it: 10 + 100 * 0.5 = 60
  // and 20 + 50 * 0.5 = 45.
  EXPECT_EQ(box->max, (Vec3{60, 45, 0}));
  EXPECT_EQ(panel_content_bounds(editor, 1), std::nullopt);  // no such panel

  // A single point keeps the pose and projection finite.
  single_panel(editor, ViewportSceneContent::Scene3d, 300, 300);
  // A box without extent would give a distance of 0 by the usual formula and put the eye on the
  // point itself.
  const Bounds3 point{{1, 2, 3}, {1, 2, 3}};
  EXPECT_TRUE(frame_camera_on_bounds(editor, 0, point, 0));
  finish_travel();
  const model::Camera& c = panel().camera_3d.camera;
  EXPECT_TRUE((Vec3{c.position[0], c.position[1], c.position[2]}).is_finite());
  // The eye must end in front of the point at z = 3, at a distance greater than zero.
  EXPECT_GT(c.position[2], 3.0f);

  // Nothing moves while an interaction modal runs.
  editor.modal->state = InteractionModal::kAtPointer;
  const model::Camera before = c;
  // Gives the framing something to fit, so that the modal, not missing bounds, is what holds the
  // camera still.
  add_quad(editor, 0, {-1, -1}, {1, 1});
  frame_panel_camera(editor, 0);
  EXPECT_TRUE(std::holds_alternative<ControlState::Idle>(view().camera_controller.state.value));
  EXPECT_EQ(c, before);
}

}  // namespace
}  // namespace orvel
