// Pointer, key and wheel input over a viewport panel widget of a real editor, dispatched the
// way the program dispatches the widget's messages.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/camera_math.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_refresh.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/tool_preset.h"
#include "core/state/viewport/editor_camera_scene.h"
#include "core/state/viewport/viewport_panel_widget.h"
#include "editor_test_support.h"
#include "held_keys.h"
#include "surface_fixture.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using model::ViewportSceneContent;
using settings::KeymapPreset;
using testkit::ViewHarness;

constexpr std::uint32_t kSpace = 44, kCtrl = 224, kShift = 225, kAlt = 226;

class EditorApp final : public AppDelegate {
 public:
  // Widgets reach the EditorState through these two accessors, so they must expose the editor and
  // not the app object.
  AnyRef as_any() const override { return AnyRef::of(&editor); }
  AnyMut as_any_mut() override { return AnyMut::of(&editor); }
  // Does nothing, because PanelScene takes the messages out of the harness and applies them
  // itself.
  void handle_message(const Message&, const InputState&, GpuContextSlot) override {}
  void write_app_name(std::string& sink) const override { sink = "test"; }
  bool request_quit(MessageList&) override { return true; }
  bool should_quit() override { return false; }
  std::shared_ptr<const Theme> current_theme() override { return std::make_shared<Theme>(dark_theme_record()); }

  EditorState editor = testing::make_editor();
};

struct PanelWindow : WidgetOf<PanelWindow> {
  std::optional<WidgetOptions> options(AppDelegate*) const override { return WidgetOptions::fallback(); }
  std::optional<std::vector<Node>> build_children(AppDelegate*, const NodeAddress&) override {
    std::vector<Node> out;
    // The widget is built for panel 0, the single panel that PanelScene sets up, and the fill
    // makes it cover the window, so window coordinates are also panel coordinates.
    out.emplace_back(std::make_unique<ViewportPanelWidget>(0));
    out.back().fill = {1, 1};
    return out;
  }
};

// One panel of the given content over a quad painted through one texture set with one
// 64 x 64 layer, the paint brush active, behind a panel widget filling a 400 x 200 window.
struct PanelScene {
  explicit PanelScene(ViewportSceneContent content = ViewportSceneContent::Scene3d,
                      KeymapPreset preset = KeymapPreset::Default) {
    // The held keys live outside the scene and outlast it, so keys left over from an earlier scene
    // would change which binding a press matches.
    testing::release_all_keys();
    EditorState& e = app.editor;
    testing::single_panel(e, content, 400, 200);
    model::TextureSet set;
    set.layers.resize(1);
    set.layers[0].resolution = {64, 64};
    set.active_layer_idx = 0;
    e.model.texture_sets.push_back(std::move(set));
    testing::add_quad(e, 0, {-1, -1}, {1, 1}, true, 0);
    e.model.surfaces.active_surface_idx = 0;
    // The requested and the selected tool are the same preset, so the brush is already active and
    // no tool change is pending when the first press arrives.
    e.requested_tool = e.selected_tool = make_shared_tool_preset(make_tool_state(ToolVariant::PaintBrush), "brush");
    settings::UserSettings s;
    s.camera_control.keymap_preset.value = preset;
    e.settings = settings::make_shared_settings(std::move(s));
    // The controller takes its bindings from the settings, so the settings with the chosen preset
    // have to be in place first. The first frame comes last, once the app is attached and the
    // panel can be laid out.
    configure_camera_controller(e.panel_view_states[0].camera_controller, &e.settings->borrow()->camera_control);
    h.app = &app;
    h.frame();
  }
  // The widget's messages go to the editor's dispatcher, as the program's message handler sends them.
  void dispatch() {
    const MessageList list = h.take_messages();
    for (const AppMessage* m : ViewHarness::messages_of<AppMessage>(list)) {
      const FrameContext frame;
      // The list is const, so the dispatcher is given a copy of the message.
      apply_editor_action(app.editor, AppMessage(*m), &frame, log.services());
      // Stays true once set. A stroke is over again after the release, so looking at the modal at
      // the end of a drag would miss it.
      if (app.editor.modal->interaction()) stroke_began = true;
    }
  }
  model::Panel& panel() { return app.editor.model.layout.panels[0]; }

  // The harness keeps a pointer to the app. Declared in this order, the harness is destroyed first
  // and its pointer never outlives the app.
  EditorApp app;
  ViewHarness h{std::make_unique<PanelWindow>(), 400, 200};
  testing::ServiceLog log;
  bool stroke_began = false;
};

TEST(PanelNavigation, EveryPresetsNavigationBindingsMoveTheCameraAndNeverPaint) {
  struct Case {
    KeymapPreset preset;
    std::vector<InputId> held;  // besides the dragging button
    std::uint8_t button;
    bool navigates;
  };
  const auto key = [](std::uint32_t code) { return InputId{InputKind::Keyboard, code}; };
  const Case cases[] = {
      {KeymapPreset::Default, {key(kSpace)}, 0, true},                // rotate
      {KeymapPreset::Default, {key(kSpace), key(kShift)}, 0, true},   // pan
      {KeymapPreset::Default, {key(kSpace), key(kCtrl)}, 0, true},    // zoom
      {KeymapPreset::Default, {key(kSpace)}, 2, true},                // any button with Space
      {KeymapPreset::Default, {}, 0, false},                          // a plain drag paints
      {KeymapPreset::Default, {key(kCtrl)}, 0, false},                // Ctrl alone is no binding
      {KeymapPreset::Maya, {key(kAlt)}, 0, true},                     // rotate: Alt + left
      {KeymapPreset::Maya, {key(kAlt)}, 2, true},                     // pan: Alt + middle
      {KeymapPreset::Maya, {key(kAlt)}, 1, true},                     // zoom: Alt + right
      {KeymapPreset::Maya, {}, 0, false},
      {KeymapPreset::Blender, {}, 2, true},                           // rotate: middle
      {KeymapPreset::Blender, {key(kShift)}, 2, true},                // pan: Shift + middle
      {KeymapPreset::Blender, {key(kCtrl)}, 2, true},                 // zoom: Ctrl + middle
      {KeymapPreset::Blender, {}, 0, false},
  };
  for (const Case& c : cases) {
    PanelScene scene(ViewportSceneContent::Scene3d, c.preset);
    ViewHarness& h = scene.h;
    const std::string what = "preset " + std::to_string(static_cast<int>(c.preset)) + " button " +
                             std::to_string(c.button) + " keys " + std::to_string(c.held.size());
    // Copied by value, since the panel's camera changes in place during the drag.
    const model::Camera before = scene.panel().camera_3d.camera;
    testing::held_keys().pressed = c.held;
    // The held state is filled in completely before any event is sent, and the key events follow
    // on top of it. The mouse button belongs to that state too, so it is listed along with the
    // keys.
    testing::held_keys().pressed.push_back({InputKind::Mouse, c.button});
    for (const InputId& id : c.held) {
      // Dispatching after every event lets the editor act on one before the widget sees the next,
      // as it would in the running program.
      h.key(id.value, true);
      scene.dispatch();
    }
    h.press(200, 100, c.button);
    scene.dispatch();
    for (int i = 1; i <= 4; ++i) {
      // Four steps of (15, 10) from (200, 100) end at (260, 140), exactly where the button is
      // released, so the release adds no movement of its own.
      h.drag(200.0f + 15.0f * static_cast<float>(i), 100.0f + 10.0f * static_cast<float>(i), c.button);
      scene.dispatch();
    }
    h.release(260, 140, c.button);
    scene.dispatch();
    testing::release_all_keys();

    // A drag does one or the other: a binding that navigates must not start a stroke, and a drag
    // without a binding must start one and leave the view alone.
    EXPECT_EQ(scene.stroke_began, !c.navigates) << what;
    // The view's pose; the clip planes follow the scene on any camera input.
    const model::Camera& after = scene.panel().camera_3d.camera;
    // Rotating shows in the forward vector, panning and zooming in the position, so a change in
    // either counts as movement.
    EXPECT_EQ(after.position != before.position || after.forward != before.forward, c.navigates) << what;
    if (c.navigates) {
      EXPECT_TRUE(scene.app.editor.history.undo.empty()) << what;
    }
    // Whichever way the drag was taken, the release has to end it; otherwise the modal would stay
    // busy.
    EXPECT_FALSE(scene.app.editor.modal->busy()) << what;
  }
}

// A pan drags the model with the pointer: the point of the quad under the press is under the
// pointer again where the drag ends.
TEST(PanelNavigation, APanKeepsThePointUnderThePointer) {
  PanelScene scene(ViewportSceneContent::Scene3d, KeymapPreset::Default);
  ViewHarness& h = scene.h;
  EditorState& e = scene.app.editor;
  const auto point_under = [&](float x, float y) {
    // A new camera scene is built for each query, so the second pick uses the camera as the pan
    // left it.
    EditorCameraScene camera(e, scene.panel(), e.panel_view_states[0], nullptr);
    return camera.pick_point(x, y);
  };
  const std::optional<Vec3> grabbed = point_under(200, 100);
  // Without a hit on the quad there would be no point to follow.
  ASSERT_TRUE(grabbed);
  testing::held_keys().pressed = {{InputKind::Keyboard, kSpace}, {InputKind::Keyboard, kShift}, {InputKind::Mouse, 0}};
  h.press(200, 100);
  scene.dispatch();
  for (int i = 1; i <= 4; ++i) {
    // Four steps of (15, 8) lead to (260, 132), the position picked again after the release.
    h.drag(200.0f + 15.0f * static_cast<float>(i), 100.0f + 8.0f * static_cast<float>(i));
    scene.dispatch();
  }
  h.release(260, 132);
  scene.dispatch();
  testing::release_all_keys();
  const std::optional<Vec3> under = point_under(260, 132);
  ASSERT_TRUE(under);
  EXPECT_NEAR(under->x, grabbed->x, 1e-3f);
  EXPECT_NEAR(under->y, grabbed->y, 1e-3f);
  EXPECT_NEAR(under->z, grabbed->z, 1e-3f);
}

TEST(PanelNavigation, TheWheelZoomsA2dPanelAboutThePointerAndPansItSideways) {
  for (const ViewportSceneContent content : {ViewportSceneContent::Uv2d, ViewportSceneContent::ReferenceBoard}) {
    PanelScene scene(content);
    model::Panel& panel = scene.panel();
    // A reference to the camera that this content uses, so it follows every dispatch. The values
    // to compare against are copied out of it beforehand.
    model::Camera2D& camera =
        (content == ViewportSceneContent::Uv2d ? panel.camera_2d : panel.camera_reference_board).camera;
    const auto under = [&](float x, float y) { return model::ray_origin_at_pixel(camera, 400, 200, x, y); };
    for (const float notch : {1.0f, 2.0f, -4.0f}) {
      const float size = camera.size;
      // The pointer is away from the panel's centre at (200, 100), so zooming about the centre
      // would move this point and fail the checks below.
      const Vec3 held = under(300, 60);
      scene.h.wheel(300, 60, 0, notch);
      scene.dispatch();
      // A smaller size shows less of the plane, so positive notches zoom in and the negative one
      // zooms out.
      EXPECT_EQ(camera.size < size, notch > 0) << static_cast<int>(content) << " " << notch;
      const Vec3 now = under(300, 60);
      EXPECT_NEAR(now.x, held.x, 1e-4f) << static_cast<int>(content);
      EXPECT_NEAR(now.y, held.y, 1e-4f) << static_cast<int>(content);
    }
    const model::Camera2D before = camera;
    // A purely sideways notch of -2 moves the camera towards smaller x and must leave the size
    // exactly as it was.
    scene.h.wheel(300, 60, -2, 0);
    scene.dispatch();
    EXPECT_LT(camera.position[0], before.position[0]) << static_cast<int>(content);
    EXPECT_EQ(camera.size, before.size);
    EXPECT_FALSE(scene.stroke_began);
  }
}

}  // namespace
}  // namespace orvel
