// The overlay shaders on the test device: every kind builds at the Compatibility level, and
// the UV solid, grid and wireframe overlays and the depth-faded 3D wireframe draw what they
// should.

#include <gtest/gtest.h>

#include <cstring>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/state/viewport/overlay_pipelines.h"
#include "core/state/viewport/overlay_resources.h"
#include "core/state/viewport/surface_gpu_buffers.h"
#include "core/state/viewport/viewport_layouts.h"
#include "viewport_gpu_support.h"

namespace orvel {
namespace {

TEST(OverlayPipelines, EveryKindBuilds) {
  ORVEL_REQUIRE_GPU(gpu);
  const ViewportOverlay kinds[] = {
      ViewportOverlay::Uv2dGrid,           ViewportOverlay::Uv2dSolid,
      ViewportOverlay::Uv2dSolidSymmetry,  ViewportOverlay::Uv2dWireframe,
      ViewportOverlay::Uv2dWireframePadding, ViewportOverlay::Surface3dWireframe,
      ViewportOverlay::Surface3dSolid,     ViewportOverlay::ReferenceImage,
      ViewportOverlay::ReferenceBackground};
  for (ViewportOverlay kind : kinds) {
    auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
      webgpu::RenderPipeline p =
          create_overlay_pipeline(gpu.device(), kind, WGPUTextureFormat_RGBA8Unorm);
      EXPECT_TRUE(p);
    });
    EXPECT_FALSE(error) << static_cast<int>(kind) << ": " << *error;
  }
}

using webgpu::wgpu;

constexpr std::uint32_t kSize = 24;  // window
constexpr float kPanelOrigin = 4.0f, kPanelSize = 16.0f;

// A bind group of `layout` with the whole `buffer` at binding 0.
webgpu::BindGroup buffer_group(GpuResources& gpu, const webgpu::BindGroupLayout& layout, const webgpu::Buffer& buffer) {
  return webgpu::create_bind_group(gpu.device(), layout, {webgpu::bind_buffer(0, buffer)}, "test::group");
}

// Frame and custom-draw blocks: a 2D view scaled by `scale` (uv 0..1 spans 2 / scale of
// the panel... scale 2 spans it exactly), the panel at (4, 4) 16 px wide, or the whole window.
struct Blocks {
  FrameData frame;
  CustomDrawUniforms custom;
};

Blocks blocks(float scale, bool whole_window) {
  Blocks b;
  b.frame.view_proj = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  b.frame.inv_view_proj = {1 / scale, 0, 0, 0, 0, 1 / scale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  b.frame.size = {float(kSize), float(kSize), 0, 0};
  b.frame.near = 1.0f;
  b.frame.far = 10.0f;
  b.frame.display_scale = 1.0f;
  b.frame.viewport.wireframe_value = 1.0f;
  b.frame.viewport.wireframe_opacity = 1.0f;
  const float origin = whole_window ? 0.0f : kPanelOrigin;
  const float size = whole_window ? float(kSize) : kPanelSize;
  b.custom.viewport = {{float(kSize), float(kSize)}, {1.0f / kSize, 1.0f / kSize}, {size, size},
                       {1 / size, 1 / size}, {origin, origin}, {0, 0}};
  b.custom.opacity_modulate = 1.0f;
  return b;
}

struct Target {
  webgpu::Texture texture;
  webgpu::TextureView view;
};

Target blue_target(GpuResources& gpu) {
  webgpu::OffscreenTarget t =
      webgpu::OffscreenTarget::create(gpu.device(), kSize, kSize, WGPUTextureFormat_RGBA8Unorm, "test::overlay");
  return {t.texture, t.view};
}

// Draws `vertices` vertices of the pipeline over a blue target with the given groups and
// optional vertex buffer; returns the RGBA bytes.
std::vector<std::uint8_t> draw(GpuResources& gpu, ViewportOverlay kind,
                               std::initializer_list<WGPUBindGroup> groups, WGPUBuffer vertex_buffer,
                               std::uint32_t vertices) {
  webgpu::RenderPipeline pipeline =
      create_overlay_pipeline(gpu.device(), kind, WGPUTextureFormat_RGBA8Unorm);
  Target target = blue_target(gpu);
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::overlay");
  {
    webgpu::RenderPassEncoder pass = testing::begin_clear_pass(encoder, target.view.get(), {0, 0, 1, 1});
    wgpu().RenderPassEncoderSetPipeline(pass.get(), pipeline.get());
    std::uint32_t index = 0;
    for (WGPUBindGroup g : groups) wgpu().RenderPassEncoderSetBindGroup(pass.get(), index++, g, 0, nullptr);
    if (vertex_buffer)
      wgpu().RenderPassEncoderSetVertexBuffer(pass.get(), 0, vertex_buffer, 0, WGPU_WHOLE_SIZE);
    wgpu().RenderPassEncoderDraw(pass.get(), vertices, 1, 0, 0);
    wgpu().RenderPassEncoderEnd(pass.get());
  }
  webgpu::submit(gpu.queue(), encoder);
  return testing::read_rgba8(gpu, target.texture.get(), kSize, kSize);
}

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y) {
  const std::size_t k = (std::size_t(y) * kSize + x) * 4;
  return {rgba[k], rgba[k + 1], rgba[k + 2], rgba[k + 3]};
}

constexpr std::array<std::uint8_t, 4> kBlue{0, 0, 255, 255};

model::MeshSurface uv_quad() {
  model::MeshSurface s;
  s.source_mesh.positions = model::SharedArray<model::Vec3f>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  s.source_mesh.indices = model::SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3});
  s.source_mesh.uvs = model::SharedArray<model::Vec2f>({{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
  s.source_triangle_states = {{0, 1}, {0, 0}};  // the second is hidden
  return s;
}

const model::MeshSurfaceGpuBuffers& buffers_of(const model::SurfaceRuntime& rt) {
  return ***rt.gpu_buffers->read();
}

// The UV solid overlay paints the modulate colour over visible triangles only, and nothing
// outside the panel although the quad reaches past it.
TEST(OverlayReadback, UvSolidHiddenTrianglesAndThePanelEdge) {
  ORVEL_REQUIRE_GPU(gpu);
  model::MeshSurface surface = uv_quad();
  model::SurfaceRuntime rt;
  rt.highlight_base_color = {255, 0, 0, 255};
  create_mesh_surface_gpu_buffers(surface, rt, gpu, true, {});
  const model::MeshSurfaceGpuBuffers& b = buffers_of(rt);
  Blocks u = blocks(4.0f, false);  // uv 0.25 .. 0.75 fills the panel
  webgpu::Buffer frame = testing::uniform_buffer(gpu, &u.frame, sizeof u.frame);
  webgpu::Buffer custom = testing::uniform_buffer(gpu, &u.custom, sizeof u.custom);
  std::vector<std::uint8_t> rgba;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    webgpu::BindGroup g0 = buffer_group(gpu, create_frame_data_layout(gpu.device()), frame);
    webgpu::BindGroup g1 = buffer_group(gpu, create_custom_draw_layout(gpu.device()), custom);
    rgba = draw(gpu, ViewportOverlay::Uv2dSolid, {g0.get(), g1.get(), b.surface_data_bind_group.get()},
                b.vertex_buffer.buffer.get(), 6);
  });
  ASSERT_FALSE(error) << *error;
  const std::array<std::uint8_t, 4> red{255, 0, 0, 255};
  EXPECT_EQ(pixel(rgba, 18, 18), red);    // lower right of the panel: triangle 0
  EXPECT_EQ(pixel(rgba, 5, 5), kBlue);    // upper left: the hidden triangle
  EXPECT_EQ(pixel(rgba, 22, 22), kBlue);  // outside the panel
  EXPECT_EQ(pixel(rgba, 1, 12), kBlue);
}

// The UV wireframe draws one-pixel lines along its segments and nothing beside them.
TEST(OverlayReadback, UvWireframeLine) {
  ORVEL_REQUIRE_GPU(gpu);
  model::MeshSurface surface = uv_quad();
  surface.source_mesh.uvs = model::SharedArray<model::Vec2f>(
      {{0, 0.5f}, {1, 0.5f}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
  model::SurfaceRuntime rt;
  rt.uv_wire_indices = model::SharedArray<std::uint32_t>({0, 1});
  create_mesh_surface_gpu_buffers(surface, rt, gpu, true, {});
  const model::MeshSurfaceGpuBuffers& b = buffers_of(rt);
  Blocks u = blocks(2.0f, false);
  webgpu::Buffer frame = testing::uniform_buffer(gpu, &u.frame, sizeof u.frame);
  webgpu::Buffer custom = testing::uniform_buffer(gpu, &u.custom, sizeof u.custom);
  std::vector<std::uint8_t> rgba;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    webgpu::BindGroup g0 = buffer_group(gpu, create_frame_data_layout(gpu.device()), frame);
    webgpu::BindGroup g2 = buffer_group(gpu, create_custom_draw_layout(gpu.device()), custom);
    rgba = draw(gpu, ViewportOverlay::Uv2dWireframe,
                {g0.get(), b.uv_wire_bind_group.get(), g2.get(), b.surface_data_bind_group.get()},
                nullptr, 6 * static_cast<std::uint32_t>(b.uv_wire_segment_count));
  });
  ASSERT_FALSE(error) << *error;
  // The line runs along the panel's middle row boundary (y = 12): rows 11 and 12 touch it,
  // across the whole panel (x 4 to 20), not a panel-scaled copy of it.
  for (std::uint32_t x : {5u, 12u, 19u}) {
    const auto on = pixel(rgba, x, 12);
    EXPECT_GT(on[0], 100) << x << ": " << int(on[0]);
  }
  EXPECT_EQ(pixel(rgba, 12, 8), kBlue);
  EXPECT_EQ(pixel(rgba, 1, 12), kBlue);  // outside the panel
}

// The grid shows texel lines only where a texel spans more than four pixels, and tile lines.
TEST(OverlayReadback, UvGridLines) {
  ORVEL_REQUIRE_GPU(gpu);
  Blocks u = blocks(2.0f, false);
  const GridUniforms grid{{2.0f, 2.0f}, 1.0f, 0.0f};
  webgpu::Buffer frame = testing::uniform_buffer(gpu, &u.frame, sizeof u.frame);
  webgpu::Buffer custom = testing::uniform_buffer(gpu, &u.custom, sizeof u.custom);
  webgpu::Buffer grid_buffer = testing::uniform_buffer(gpu, &grid, sizeof grid);
  std::vector<std::uint8_t> rgba;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    webgpu::BindGroup g0 = buffer_group(gpu, create_frame_data_layout(gpu.device()), frame);
    webgpu::BindGroup g1 = buffer_group(gpu, create_custom_draw_layout(gpu.device()), custom);
    webgpu::BindGroup g2 = buffer_group(gpu, create_grid_layout(gpu.device()), grid_buffer);
    rgba = draw(gpu, ViewportOverlay::Uv2dGrid, {g0.get(), g1.get(), g2.get()}, nullptr, 6);
  });
  ASSERT_FALSE(error) << *error;
  EXPECT_NE(pixel(rgba, 11, 7), kBlue);   // beside the texel line at uv 0.5
  EXPECT_NE(pixel(rgba, 4, 7), kBlue);    // on the tile line at the panel's edge
  EXPECT_EQ(pixel(rgba, 7, 7), kBlue);    // between lines
  EXPECT_EQ(pixel(rgba, 2, 2), kBlue);    // outside the panel
}

// A 3D wireframe edge at the stored depth is drawn; one behind it by more than the bias is not.
TEST(OverlayReadback, Surface3dWireframeFadesBehindTheSurface) {
  ORVEL_REQUIRE_GPU(gpu);
  // Two segments in clip space (view_proj identity): z 0.5 (at the stored depth), z 0.4 (behind).
  model::MeshSurface surface;
  surface.source_mesh.positions = model::SharedArray<model::Vec3f>(
      {{-0.8f, 0.5f, 0.5f}, {0.8f, 0.5f, 0.5f}, {-0.8f, -0.5f, 0.4f}, {0.8f, -0.5f, 0.4f}});
  surface.source_mesh.indices = model::SharedArray<std::uint32_t>({0, 1, 2, 3, 3, 3});
  surface.source_triangle_states = {{1, 1}, {1, 1}};
  model::SurfaceRuntime rt;
  rt.wire_indices = model::SharedArray<std::uint32_t>({0, 1, 2, 3});
  create_mesh_surface_gpu_buffers(surface, rt, gpu, true, {});
  const model::MeshSurfaceGpuBuffers& b = buffers_of(rt);
  Blocks u = blocks(1.0f, true);

  webgpu::Texture depth = webgpu::create_texture_2d(
      gpu.device(), "test::depth", WGPUTextureFormat_Depth32Float,
      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding, kSize, kSize);
  webgpu::TextureView depth_view = webgpu::create_default_view(depth);
  {
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::depth");
    WGPURenderPassDepthStencilAttachment a{};
    a.view = depth_view.get();
    a.depthLoadOp = WGPULoadOp_Clear;
    a.depthStoreOp = WGPUStoreOp_Store;
    a.depthClearValue = 0.5f;
    WGPURenderPassDescriptor pd{};
    pd.depthStencilAttachment = &a;
    webgpu::RenderPassEncoder pass(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd));
    wgpu().RenderPassEncoderEnd(pass.get());
    webgpu::submit(gpu.queue(), encoder);
  }
  webgpu::Buffer frame = testing::uniform_buffer(gpu, &u.frame, sizeof u.frame);
  webgpu::Buffer custom = testing::uniform_buffer(gpu, &u.custom, sizeof u.custom);
  std::vector<std::uint8_t> rgba;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    webgpu::BindGroup g0 = buffer_group(gpu, create_frame_data_layout(gpu.device()), frame);
    webgpu::BindGroup g1 = webgpu::create_bind_group(gpu.device(), create_scene_depth_layout(gpu.device()),
                                                     {webgpu::bind_view(0, depth_view)}, "test::depth");
    webgpu::BindGroup g3 = buffer_group(gpu, create_custom_draw_layout(gpu.device()), custom);
    rgba = draw(gpu, ViewportOverlay::Surface3dWireframe,
                {g0.get(), g1.get(), b.wire_bind_group.get(), g3.get()}, nullptr,
                6 * static_cast<std::uint32_t>(b.wire_segment_count));
  });
  ASSERT_FALSE(error) << *error;
  // Clip y 0.5 is window row 6 (top edge of rows 5 and 6); y -0.5 is row 18.
  EXPECT_GT(pixel(rgba, 12, 6)[0], 100);
  EXPECT_EQ(pixel(rgba, 12, 18), kBlue);
  EXPECT_EQ(pixel(rgba, 12, 17), kBlue);
}

// The panel's overlay paint: a UV panel draws its active surface; without an active surface,
// or on a reference board, it draws nothing.
TEST(OverlayPaintReadback, UvPanelDrawsTheActiveSurfaceOnly) {
  ORVEL_REQUIRE_GPU(gpu);
  model::MeshSurface surface = uv_quad();
  model::SurfaceRuntime rt;
  rt.highlight_base_color = {255, 0, 0, 255};
  create_mesh_surface_gpu_buffers(surface, rt, gpu, true, {});
  const model::MeshSurfaceGpuBuffers& b = buffers_of(rt);
  Blocks u = blocks(4.0f, false);
  webgpu::Buffer frame = testing::uniform_buffer(gpu, &u.frame, sizeof u.frame);
  webgpu::Buffer custom = testing::uniform_buffer(gpu, &u.custom, sizeof u.custom);
  ViewportRenderer renderer;
  prepare_overlay_pipelines(renderer, gpu.device(), WGPUTextureFormat_RGBA8Unorm, model::ViewportSceneContent::Uv2d);
  update_uv_grid_uniform(renderer, gpu, {{1, 1}, 1.0f});
  struct Case {
    model::ViewportSceneContent content;
    const model::MeshSurfaceGpuBuffers* active;
    bool drawn;
  };
  const Case cases[] = {{model::ViewportSceneContent::Uv2d, &b, true},
                        {model::ViewportSceneContent::Uv2d, nullptr, false},
                        {model::ViewportSceneContent::ReferenceBoard, &b, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.content));
    std::vector<std::uint8_t> rgba;
    auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
      webgpu::BindGroup g0 = buffer_group(gpu, create_frame_data_layout(gpu.device()), frame);
      webgpu::BindGroup g1 = buffer_group(gpu, create_custom_draw_layout(gpu.device()), custom);
      Target target = blue_target(gpu);
      webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::overlay_paint");
      {
        webgpu::RenderPassEncoder pass = testing::begin_clear_pass(encoder, target.view.get(), {0, 0, 1, 1});
        OverlayPaint paint;
        paint.facts.content = c.content;
        paint.active = c.active;
        paint.frame_data = g0.get();
        paint.custom_draw = g1.get();
        paint.format = WGPUTextureFormat_RGBA8Unorm;
        paint_panel_overlays(pass.get(), renderer, paint);
        wgpu().RenderPassEncoderEnd(pass.get());
      }
      webgpu::submit(gpu.queue(), encoder);
      auto pixels =
          webgpu::read_texture(gpu.instance(), gpu.device(), gpu.queue(), target.texture.get(), kSize, kSize);
      if (pixels) rgba = *pixels;
    });
    ASSERT_FALSE(error) << *error;
    ASSERT_EQ(rgba.size(), std::size_t{kSize * kSize * 4});
    if (c.drawn)
      EXPECT_NE(pixel(rgba, 18, 18), kBlue);
    else
      EXPECT_EQ(pixel(rgba, 18, 18), kBlue);
    EXPECT_EQ(pixel(rgba, 22, 22), kBlue);  // outside the panel
  }
}

// The reference board's background fills the panel and nothing beside it.
TEST(OverlayPaintReadback, ReferenceBackgroundFillsThePanel) {
  ORVEL_REQUIRE_GPU(gpu);
  Blocks u = blocks(1.0f, false);
  u.frame.viewport.theme_background_color = {1.0f, 1.0f, 1.0f};
  webgpu::Buffer frame = testing::uniform_buffer(gpu, &u.frame, sizeof u.frame);
  webgpu::Buffer custom = testing::uniform_buffer(gpu, &u.custom, sizeof u.custom);
  ViewportRenderer renderer;
  prepare_overlay_pipelines(renderer, gpu.device(), WGPUTextureFormat_RGBA8Unorm,
                            model::ViewportSceneContent::ReferenceBoard);
  std::vector<std::uint8_t> rgba;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    webgpu::BindGroup g0 = buffer_group(gpu, create_frame_data_layout(gpu.device()), frame);
    webgpu::BindGroup g1 = buffer_group(gpu, create_custom_draw_layout(gpu.device()), custom);
    Target target = blue_target(gpu);
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::background");
    {
      webgpu::RenderPassEncoder pass = testing::begin_clear_pass(encoder, target.view.get(), {0, 0, 1, 1});
      paint_reference_background(pass.get(), renderer, WGPUTextureFormat_RGBA8Unorm, g0.get(), g1.get());
      wgpu().RenderPassEncoderEnd(pass.get());
    }
    webgpu::submit(gpu.queue(), encoder);
    auto pixels = webgpu::read_texture(gpu.instance(), gpu.device(), gpu.queue(), target.texture.get(), kSize, kSize);
    if (pixels) rgba = *pixels;
  });
  ASSERT_FALSE(error) << *error;
  ASSERT_EQ(rgba.size(), std::size_t{kSize * kSize * 4});
  EXPECT_NE(pixel(rgba, 12, 12), kBlue);
  EXPECT_EQ(pixel(rgba, 1, 12), kBlue);
  EXPECT_EQ(pixel(rgba, 22, 22), kBlue);
}

}  // namespace
}  // namespace orvel
