// Strokes through the editor's dispatcher, and the low-resolution texture-set copy that
// navigation draws: made again after a stroke, and never read while a stroke's worker paints.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/model/expand_geometry.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/interaction_modal.h"
#include "core/state/surface_selection.h"
#include "core/state/tool/pending_paint.h"
#include "core/state/tool_preset.h"
#include "core/state/viewport/viewport_sync.h"
#include "held_keys.h"
#include "plane_stroke_support.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

// The layer is larger than the 128 x 128 previews, which lets write_texture_set tell them apart by
// size alone.
constexpr std::int32_t kLayerSide = 256;
constexpr std::int32_t kPanelSide = 64;

struct NoEnvironment : EnvironmentGpu {};

// Keeps the colour texels written into the 128 x 128 preview textures.
class PreviewGpu final : public ViewportGpu {
 public:
  bool has_renderer() const override { return true; }
  void create_renderer() override {}
  void drop_renderer() override {}
  void refresh_surface(const model::MeshSurface&, model::SurfaceRuntime&, std::span<const model::TextureSet>) override {}
  std::unique_ptr<EnvironmentGpu> create_environment(const EnvironmentMap&) override {
    return std::make_unique<NoEnvironment>();
  }
  void record_ibl_passes(const EnvironmentMap&) override {}
  std::unique_ptr<TextureSetTextures> create_texture_set_textures(TextureSetTexturesKind kind, std::uint32_t w,
                                                                  std::uint32_t h, bool material) override {
    // The count goes up when preview textures are created, not when they are written, so it shows
    // whether a sync made the copy again or kept it.
    if (kind == TextureSetTexturesKind::Preview) ++previews_made;
    auto t = std::make_unique<TextureSetTextures>();
    t->width = w;
    t->height = h;
    t->has_material = material;
    return t;
  }
  void write_texture_set(TextureSetTextures& t, bool material, const TexelRect&,
                         std::span<const std::byte> texels) override {
    // Each accepted write replaces the last, so preview holds the newest colour texels. They are
    // copied, because the span belongs to the caller.
    if (material || t.width != 128 || t.height != 128) return;
    preview.assign(texels.begin(), texels.end());
  }
  std::unique_ptr<ViewportGbufferGpu> create_gbuffer(std::uint32_t, std::uint32_t) override {
    return std::make_unique<ViewportGbufferGpu>();
  }
  void write_gbuffer(ViewportGbufferGpu&, bool, const TexelRect&, std::span<const std::byte>) override {}

  int previews_made = 0;
  std::vector<std::byte> preview;
};

// The plane seen whole by one 64 x 64 3D panel, its patterned layer's custom domains painted
// by the paint brush, every message going through the editor's dispatcher.
class StrokePreview : public ::testing::Test, protected testing::PlaneStrokeScene {
 protected:
  void SetUp() override {
    // Key state outlives a single test, and a key still held would change how the pointer events
    // are read.
    testing::release_all_keys();
    enable_custom_domains({model::Color{0.8f, 0.2f, 0.1f, 1.0f}, model::Color{0.1f, 0.5f, 0.9f, 1.0f}});
    add_texture_set(testing::patterned_layer(editor.model, "Base", kLayerSide, kLayerSide, 7), "Body",
                    model::TextureSetDisplayMode::CpuDeferred);
    surface.record = testing::tool_blit_plane();
    surface.record.texture_set_idx = 0;
    // The record must already name its texture set, and that set must exist, before the geometry
    // is worked out from them.
    model::compute_expand_geometry(surface, editor.model.texture_sets, false);

    editor.model.layout.panels.assign(1, model::Panel{});
    editor.model.layout.panels[0].camera_3d.camera = testing::tool_blit_plane_camera(2.0f);
    editor.panel_view_states.clear();
    editor.panel_view_states.resize(1);
    PanelViewState& view = editor.panel_view_states[0];
    view.resize(kPanelSide << 8, kPanelSide << 8, 1.0f);
    view.render_size = {kPanelSide, kPanelSide};
    view.blit_camera = testing::tool_blit_plane_camera(2.0f);
    // The targets are built here for the same camera and panel size as the view, so that pointer
    // positions meet the surface the panel shows. Changing one without the other would move the
    // strokes.
    view.tool_blit_targets =
        testing::build_tool_blit_views(surface.record, view.blit_camera, kPanelSide, kPanelSide,
                                       surface.record.symmetry.mirror_transforms(), layer(), &editor.model.domains);
    // The record is copied and the runtime moved. Both lists use the same index, so the two must
    // be added together, and surface.runtime is not to be used afterwards.
    editor.model.surfaces.surfaces.push_back(surface.record);
    editor.surface_runtimes.push_back(std::move(surface.runtime));
    editor.model.surfaces.active_surface_idx = 0;
    editor.requested_tool = editor.selected_tool =
        make_shared_tool_preset(make_tool_state(ToolVariant::PaintBrush), "brush");
    editor.global_tool_state.radius[0].value = 0.12f;
    services.reset_tool_previews = [](EditorState& e) { reset_tool_previews(e); };
  }

  void send(AppMessage message) {
    const FrameContext frame;
    apply_editor_action(editor, std::move(message), &frame, services);
  }
  // Positions are in the panel's 64 x 64 pixels. A stroke is one Down, any number of Drags and one
  // Up, all at full pressure.
  void pointer(float x, float y, PointerPhase phase) {
    InputEvent::Pointer p;
    p.x = x;
    p.y = y;
    p.pressure = 1.0f;
    p.phase = phase;
    send(AppMessage::ToolInput{p, 0});
  }
  void sync() {
    ::testing::internal::CaptureStdout();
    // The text printed by the sync is captured and dropped, which keeps it out of the test log.
    sync_viewport_gpu_resources(editor, gpu);
    ::testing::internal::GetCapturedStdout();
  }

  EditorFrameServices services;
  PreviewGpu gpu;
};

TEST_F(StrokePreview, AfterAStrokeNavigationShowsIt) {
  sync();
  ASSERT_EQ(gpu.previews_made, 1);
  // A copy is needed, as the next write replaces gpu.preview.
  const std::vector<std::byte> before = gpu.preview;
  ASSERT_FALSE(before.empty());
  sync();
  EXPECT_EQ(gpu.previews_made, 1);  // kept while nothing changes

  pointer(10, 30, PointerPhase::Down);
  // 28 drag steps run from x = 12 to 52.5. Together with the press and the release they must make
  // a single undo entry.
  for (float x = 12; x < 54; x += 1.5f) pointer(x, 30, PointerPhase::Drag);
  pointer(54, 30, PointerPhase::Up);
  ASSERT_FALSE(editor.modal->busy());
  ASSERT_EQ(editor.history.undo.size(), 1u);
  // The worker may still be painting after the release. Waiting here keeps the comparison below
  // from depending on its timing.
  pending_layer_paint().wait_idle();

  sync();
  EXPECT_EQ(gpu.previews_made, 2);
  EXPECT_NE(gpu.preview, before);
}

// The status bar's radius drag ends with CancelInteraction, which may come mid-stroke: the
// next frame's preview then reads the layers the worker is painting (run under ThreadSanitizer).
TEST_F(StrokePreview, ACancelDuringAStrokeReadsTheLayersOnlyAfterTheWorker) {
  sync();
  pointer(10, 30, PointerPhase::Down);
  for (int round = 0; round < 4; ++round) {
    // Each round moves down by 3 pixels, to y = 30, 33, 36 and 39, so the worker gets fresh texels
    // to paint before every cancel.
    for (float x = 12; x < 54; x += 1.5f) pointer(x, 30.0f + 3.0f * static_cast<float>(round), PointerPhase::Drag);
    send(AppMessage::CancelInteraction{});
    EXPECT_EQ(editor.modal->state, InteractionModal::kStroke);  // the stroke goes on
    // There is no wait_idle before this sync: it would remove the overlap between the worker and
    // the preview's reading that this test is about.
    sync();
  }
  pointer(54, 40, PointerPhase::Up);
  EXPECT_FALSE(editor.modal->busy());
  // The four cancels must not split the stroke, so all rounds end up in one undo entry.
  EXPECT_EQ(editor.history.undo.size(), 1u);
}

}  // namespace
}  // namespace orvel
