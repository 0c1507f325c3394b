// The scene passes of a one-quad document on the device, read back from the panel's
// framebuffer: the background alone, the deferred colour from the CPU material and from the
// preview textures, the forward colour through the linked lists and the plain forward pass,
// the normal-map variants, a panel drawn before the lighting exists, and a UV panel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/model/canvas_storage.h"
#include "core/state/editor_state.h"
#include "core/state/surface_selection.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/viewport/scene_callbacks.h"
#include "core/state/viewport/scene_encoder.h"
#include "core/state/viewport/viewport_webgpu.h"
#include "renderer_test_support.h"

namespace orvel {
namespace {

using model::TextureSetDisplayMode;
using webgpu::wgpu;
using Pixel = std::array<int, 4>;

constexpr std::uint32_t kSide = 8;
constexpr std::size_t kCentre = 4 * kSide + 4;
constexpr std::size_t kCorner = 0;
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};  // the theme background

// A quad over the middle half of the panel at depth 0.5, drawn with identity matrices, one
// texture set painted red.
void build_document(EditorState& editor, TextureSetDisplayMode mode) {
  model::Domain color;
  color.usage = model::DomainUsage::Color;
  editor.model.domains.custom = {color};
  model::TextureSet set;
  model::CanvasLayer layer;
  layer.resolution = {16, 16};
  auto canvas = model::allocate_canvas(model::CanvasFormat::ByteColor, 16, 16);
  ASSERT_TRUE(canvas);
  layer.domain_storages = {model::DomainStorage::disabled(), model::DomainStorage::canvas(std::move(*canvas))};
  set.layers.push_back(std::move(layer));
  set.active_layer_idx = 0;
  set.display_mode = mode;
  editor.model.texture_sets = {std::move(set)};
  model::MeshSurface surface;
  surface.texture_set_idx = 0;
  surface.source_mesh.positions = model::SharedArray<model::Vec3f>(
      {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}});
  surface.source_mesh.indices = model::SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3});
  surface.source_mesh.uvs = model::SharedArray<model::Vec2f>({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  surface.source_mesh.normals = model::SharedArray<model::Vec3f>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  editor.model.surfaces.surfaces = {std::move(surface)};
  editor.model.layout.panels = {model::Panel{}};
  reset_document_runtime(editor);
  auto& texels = std::get<model::CanvasStorage::Rgba8>(
      editor.model.texture_sets[0].layers[0].domain_storages[1].canvas_storage()->value);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) write_texel(texels, x, y, {1, 0, 0, 1});
  editor.panel_view_states[0].render_size = {std::int32_t(kSide), std::int32_t(kSide)};
}

model::NormalMapData flat_normal_map() {
  model::NormalMapData map;
  map.pixels = model::SharedArray<model::Rgb8>{model::Rgb8{128, 128, 255}};
  map.resolution = {1, 1};
  return map;
}

// As the program makes it: the passes make the renderer parts they use on first use.
RendererOptions small_renderer() {
  RendererOptions o;
  o.brdf_size = testing::kTestBrdfSize;
  o.brdf_sample_count = testing::kTestBrdfSamples;
  o.defer_parts = true;
  return o;
}

class SceneEncoderGpu : public ::testing::Test {
 protected:
  EditorState editor{"orv", nullptr};
  WebGpuViewport viewport{small_renderer()};

  // The frame preparation, then the panel's frame block, framebuffer and scene passes; the
  // framebuffer's pixels.
  // `depth_offset` moves every vertex that far towards the camera.
  std::vector<Pixel> draw(GpuResources& gpu, bool keep_environment = true, float depth_offset = 0.0f) {
    {
      webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::prepare");
      ::testing::internal::CaptureStdout();
      viewport.begin_frame(gpu, encoder);
      sync_viewport_gpu_resources(editor, viewport);
      gpu.staging_belt().finish();
      webgpu::submit(gpu.queue(), encoder);
      gpu.staging_belt().recall();
      ::testing::internal::GetCapturedStdout();
    }
    if (!keep_environment) editor.environment.gpu.reset();
    PanelViewState& view = editor.panel_view_states[0];
    {
      auto frame = view.uniform_resources.borrow_mut();
      if (!frame->has_value()) *frame = create_viewport_uniform_resources(gpu);
      FrameData data{};
      const GpuMat4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      data.view_proj = data.inv_view_proj = data.view = data.inv_view = identity;
      data.view_proj[14] = depth_offset;
      data.size = {float(kSide), float(kSide), 0, 0};
      data.camera_position = {0, 0, 3};
      data.viewport.shading_mode = 0;  // flat: the texel colour itself
      data.viewport.theme_background_color = {0, 0, 1};
      wgpu().QueueWriteBuffer(gpu.queue().get(), (*frame)->frame_buffer.get(), 0, &data, sizeof data);
    }
    update_viewport_framebuffer(*view.framebuffer.borrow_mut(), gpu.device(), kSide, kSide);
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::scene");
    auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
      encode_scene_passes(editor, *viewport.renderer(), gpu, encoder, 0);
      webgpu::submit(gpu.queue(), encoder);
    });
    EXPECT_FALSE(error) << *error;
    auto framebuffer = view.framebuffer.borrow();
    auto bytes = webgpu::read_texture(gpu.instance(), gpu.device(), gpu.queue(),
                                      (*framebuffer)->color_texture.get(), kSide, kSide);
    EXPECT_TRUE(bytes);
    std::vector<Pixel> out;
    if (!bytes) return out;
    for (std::size_t i = 0; i + 3 < bytes->size(); i += 4)
      out.push_back({(*bytes)[i], (*bytes)[i + 1], (*bytes)[i + 2], (*bytes)[i + 3]});
    return out;
  }
};

MATCHER_P(Near, want, "") {
  for (int k = 0; k < 4; ++k)
    if (std::abs(arg[k] - want[k]) > 2) return false;
  return true;
}

TEST_F(SceneEncoderGpu, NoShownSurfaceLeavesTheBackgroundOnly) {
  ORVEL_REQUIRE_GPU(gpu);
  build_document(editor, TextureSetDisplayMode::CpuDeferred);
  editor.surface_runtimes[0].visible = false;
  for (const Pixel& p : draw(gpu)) ASSERT_THAT(p, Near(kBlue));
}

TEST_F(SceneEncoderGpu, DeferredColourComesFromTheCpuMaterialOrElseThePreviewTextures) {
  ORVEL_REQUIRE_GPU(gpu);
  build_document(editor, TextureSetDisplayMode::CpuDeferred);
  // The CPU material (green) stands in the G-buffer while the panel refreshes.
  PanelViewState& view = editor.panel_view_states[0];
  view.buffer_size = {std::int32_t(kSide), std::int32_t(kSide)};
  DisplayPixel green;
  green.color = {0, 65535, 0, 65535};
  view.material_buffer.assign(kSide * kSide, green);
  view.dirty->upload_rects = {view.whole_rect()};
  std::vector<Pixel> image = draw(gpu);
  ASSERT_EQ(image.size(), std::size_t{kSide * kSide});
  EXPECT_THAT(image[kCentre], Near(kGreen));
  EXPECT_THAT(image[kCorner], Near(kBlue));

  // Without the refresh state the material pass samples the red preview textures.
  view.clear_dirty_rects();
  image = draw(gpu);
  EXPECT_THAT(image[kCentre], Near(kRed));
  EXPECT_THAT(image[kCorner], Near(kBlue));
}

TEST_F(SceneEncoderGpu, ForwardColourThroughTheListsAndThePlainPassWithAndWithoutNormalMap) {
  ORVEL_REQUIRE_GPU(gpu);
  build_document(editor, TextureSetDisplayMode::GpuForward);
  std::vector<Pixel> image = draw(gpu);
  ASSERT_EQ(image.size(), std::size_t{kSide * kSide});
  EXPECT_THAT(image[kCentre], Near(kRed));
  EXPECT_THAT(image[kCorner], Near(kBlue));
  EXPECT_TRUE(editor.panel_view_states[0].linked_lists.borrow()->has_value());

  // The normal-map variants of the G-buffer and collect passes, then the plain ones again.
  editor.model.surfaces.surfaces[0].normal_map = flat_normal_map();
  image = draw(gpu);
  EXPECT_THAT(image[kCentre], Near(kRed));
  EXPECT_TRUE(editor.surface_runtimes[0].normal_map_gpu->read().value()->get());
  editor.model.surfaces.surfaces[0].normal_map.reset();
  image = draw(gpu);
  EXPECT_THAT(image[kCentre], Near(kRed));

  // Before the lighting exists the collect pass binds the stand-in environment.
  image = draw(gpu, false);
  EXPECT_THAT(image[kCentre], Near(kRed));

  // A UV panel draws its forward canvas plane with the plain forward pass.
  editor.model.texture_sets[0].uv_aspect_ratio = model::TextureSetUvAspectRatio::Square;
  sync_canvas_plane(editor.placeholder, editor.canvas_plane_key, 0, editor.model.texture_sets);
  editor.model.layout.panels[0].content = model::ViewportSceneContent::Uv2d;
  image = draw(gpu, true, 0.5f);
  EXPECT_THAT(image[kCentre], Near(kRed));
  EXPECT_THAT(image[kCorner], Near(kBlue));
}

TEST_F(SceneEncoderGpu, APanelDrawnBeforeTheLightingExistsBindsTheStandIn) {
  ORVEL_REQUIRE_GPU(gpu);
  build_document(editor, TextureSetDisplayMode::CpuDeferred);
  editor.panel_view_states[0].clear_dirty_rects();  // with the material pass
  const std::vector<Pixel> image = draw(gpu, false);
  ASSERT_EQ(image.size(), std::size_t{kSide * kSide});
  EXPECT_THAT(image[kCentre], Near(kRed));
  EXPECT_THAT(image[kCorner], Near(kBlue));
}

TEST_F(SceneEncoderGpu, AUvPanelDrawsTheCanvasPlaneOnly) {
  ORVEL_REQUIRE_GPU(gpu);
  build_document(editor, TextureSetDisplayMode::CpuDeferred);
  // The surface: a strip along the right edge; the canvas plane: the middle, at depth 0.
  editor.model.surfaces.surfaces[0].source_mesh.positions = model::SharedArray<model::Vec3f>(
      {{0.6f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.6f, 1.0f, 0.0f}});
  editor.model.texture_sets[0].uv_aspect_ratio = model::TextureSetUvAspectRatio::Square;
  sync_canvas_plane(editor.placeholder, editor.canvas_plane_key, 0, editor.model.texture_sets);
  editor.panel_view_states[0].clear_dirty_rects();
  constexpr std::size_t kRightEdge = 4 * kSide + 7;
  std::vector<Pixel> image = draw(gpu, true, 0.5f);
  ASSERT_EQ(image.size(), std::size_t{kSide * kSide});
  EXPECT_THAT(image[kRightEdge], Near(kRed));
  EXPECT_THAT(image[kCentre], Near(kBlue));

  editor.model.layout.panels[0].content = model::ViewportSceneContent::Uv2d;
  image = draw(gpu, true, 0.5f);
  EXPECT_THAT(image[kRightEdge], Near(kBlue));
  EXPECT_THAT(image[kCentre], Near(kRed));
}

TEST_F(SceneEncoderGpu, TheFramebufferFollowsTheRenderSizeAndAReferenceBoardGivesTheTargetsBack) {
  ORVEL_REQUIRE_GPU(gpu);
  build_document(editor, TextureSetDisplayMode::GpuForward);
  draw(gpu);
  PanelViewState& view = editor.panel_view_states[0];
  auto prepare = [&] {
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::prepare_scene");
    auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
      prepare_scene_panel(editor, viewport.renderer(), gpu, encoder, 0, false);
      gpu.staging_belt().finish();
      webgpu::submit(gpu.queue(), encoder);
    });
    gpu.staging_belt().recall();
    EXPECT_FALSE(error) << *error;
  };
  auto width = [&] { return wgpu().TextureGetWidth(view.framebuffer.borrow()->value().color_texture.get()); };
  // The G-buffer stays at 8 x 8 here: the passes must leave a stale one out.
  view.render_size = {800, 600};
  prepare();
  const WGPUBindGroup first = scene_panel_texture(editor, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(width(), 800u);
  EXPECT_TRUE(view.draw_list_resources.borrow()->has_value()) << "the prepare builds the draw lists";
  prepare();
  EXPECT_EQ(scene_panel_texture(editor, 0), first);
  view.render_size = {801, 600};
  prepare();
  EXPECT_EQ(width(), 801u);
  EXPECT_NE(scene_panel_texture(editor, 0), nullptr);

  // A zero-width panel keeps what it has.
  view.render_size = {0, 600};
  prepare();
  EXPECT_TRUE(view.framebuffer.borrow()->has_value());
  EXPECT_TRUE(view.linked_lists.borrow()->has_value());

  editor.model.layout.panels[0].content = model::ViewportSceneContent::ReferenceBoard;
  prepare();
  EXPECT_EQ(scene_panel_texture(editor, 0), nullptr);
  EXPECT_FALSE(view.framebuffer.borrow()->has_value());
  EXPECT_FALSE(view.gbuffer.borrow()->get());
  EXPECT_FALSE(view.linked_lists.borrow()->has_value());
}

}  // namespace
}  // namespace orvel
