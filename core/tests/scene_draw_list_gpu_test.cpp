// The panel's draw lists on the test device: viewport shapes (polylines with joins, points, a
// filled rectangle), a tinted image quad, scene shapes against the scene depth, and a clean
// list that keeps what the GPU holds.

#include <gtest/gtest.h>

#include <cstring>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/state/viewport/overlay_pipelines.h"
#include "core/state/viewport/scene_draw_list.h"
#include "core/state/viewport/viewport_layouts.h"
#include "viewport_gpu_support.h"
#include "gpu/gpu_resources.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

using webgpu::wgpu;

constexpr std::uint32_t kSize = 32;
// Packed colours hold red in the lowest byte and alpha in the highest, so 0xFF00FF00 is opaque
// green and reads back as {0, 255, 0, 255}.
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kRed = 0xFF0000FF;
using Rgba = std::array<std::uint8_t, 4>;
// Matches the clear colour in Fixture::draw, so a pixel that still reads blue was not covered by
// any shape.
constexpr Rgba kBlue{0, 0, 255, 255};

// Holds the target and the draw list cell across several draw calls. The cell must outlive a
// single draw, because a build with a clean list reuses what an earlier build put there.
struct Fixture {
  GpuResources& gpu;
  webgpu::Buffer custom_buffer;
  webgpu::BindGroup custom;
  SceneDrawListCell cell;
  webgpu::OffscreenTarget target =
      webgpu::OffscreenTarget::create(gpu.device(), kSize, kSize, WGPUTextureFormat_RGBA8Unorm, "test::draw_list");

  explicit Fixture(GpuResources& g) : gpu(g) {
    const CustomDrawUniforms u = testing::whole_target_custom_draw(kSize, kSize);
    custom_buffer = testing::uniform_buffer(gpu, &u, sizeof u);
    custom = webgpu::create_bind_group(gpu.device(), create_custom_draw_layout(gpu.device()),
                                       {webgpu::bind_buffer(0, custom_buffer)}, "test::custom");
  }

  // Builds the lists and draws them over blue; returns the RGBA bytes.
  std::vector<std::uint8_t> draw(PanelOverlay& overlay, WGPUBindGroup depth = nullptr) {
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::draw_list");
    // Building comes before the pass begins, since it may record uploads on the same encoder and
    // WebGPU allows no copies there while a render pass is open.
    build_scene_draw_list(cell, overlay, nullptr, gpu, encoder, WGPUTextureFormat_RGBA8Unorm);
    {
      webgpu::RenderPassEncoder pass = testing::begin_clear_pass(encoder, target.view.get(), {0, 0, 1, 1});
      // The double dereference goes through the borrow guard and then the optional inside it, so
      // the build above must have filled the cell. A null depth group makes the scene shapes drop
      // out, while viewport shapes and images still draw.
      paint_scene_draw_list(pass.get(), **cell.borrow(), overlay, custom.get(), depth);
      wgpu().RenderPassEncoderEnd(pass.get());
    }
    // The order matters: the belt is finished before the submit, because WebGPU rejects a submit
    // that uses mapped buffers, and is recalled only after it.
    gpu.staging_belt().finish();
    webgpu::submit(gpu.queue(), encoder);
    gpu.staging_belt().recall();
    return testing::read_rgba8(gpu, target.texture.get(), kSize, kSize);
  }
};

Rgba at(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y) {
  // The bytes are tightly packed rows with the top row first. Pixel (9, 4) starts at (4 * 32 + 9)
  // * 4 = 548. There is no bounds check, so x and y must stay below kSize.
  const std::size_t k = (std::size_t(y) * kSize + x) * 4;
  return {rgba[k], rgba[k + 1], rgba[k + 2], rgba[k + 3]};
}

// The viewport has the size of the target and a scale of 1, so shape coordinates in the tests can
// be read directly as pixel coordinates.
PanelOverlay overlay_for_window() {
  PanelOverlay o;
  o.draw_list.viewport_width = kSize;
  o.draw_list.viewport_height = kSize;
  o.draw_list.display_scale = 1.0f;
  return o;
}

struct PixelCase {
  std::uint32_t x, y;
  Rgba expected;
  const char* what;
};

TEST(SceneDrawList, ViewportShapesDrawLinesWithJoinsPointsAndFilledRectangles) {
  ORVEL_REQUIRE_GPU(gpu);
  Fixture f(gpu);
  PanelOverlay o = overlay_for_window();
  // Three points give two segments that meet at (14, 4), the pixel probed for the join.
  const std::vector<ViewportPoint> corner{{4, 4}, {14, 4}, {14, 14}};
  o.draw_list.add_viewport_polyline(corner, {1, 0}, kGreen, false, true);
  o.draw_list.add_viewport_rect_outline(18, 18, 10, 10, {1, 0}, kGreen);
  const std::vector<ViewportPoint> dot{{6, 24}};
  o.draw_list.add_viewport_points(dot, {4, 0}, kGreen);
  // Covers x from 20 up to 26 and y from 4 up to 10, so the probe at (22, 6) lies inside and the
  // one at x = 27 just outside.
  o.draw_list.add_viewport_rect_fill(20, 4, 6, 6, kRed);
  const std::vector<std::uint8_t> px = f.draw(o);

  const Rgba green{0, 255, 0, 255}, red{255, 0, 0, 255};
  // Probes on a shape are paired with probes just off it, so a shape that is too wide, runs past
  // its open end or is filled by mistake fails as surely as one that is not drawn.
  const PixelCase cases[] = {
      {9, 4, green, "open polyline, first segment"},
      {14, 9, green, "open polyline, second segment"},
      {14, 4, green, "open polyline, joint"},
      {9, 6, kBlue, "beside the line"},
      {14, 16, kBlue, "beyond the open end"},
      {2, 4, kBlue, "before the open start"},
      {23, 18, green, "closed polyline, top edge"},
      {18, 23, green, "closed polyline, closing edge"},
      {28, 28, green, "closed polyline, closing corner"},
      {23, 23, kBlue, "inside the outline"},
      {6, 24, green, "point disc"},
      {7, 25, green, "point disc centre"},
      {10, 25, kBlue, "outside the point disc"},
      {22, 6, red, "filled rectangle"},
      {27, 6, kBlue, "right of the filled rectangle"},
  };
  for (const PixelCase& c : cases) EXPECT_EQ(at(px, c.x, c.y), c.expected) << c.what;
}

webgpu::Sampler nearest_sampler(GpuResources& gpu) {
  WGPUSamplerDescriptor d{};
  d.addressModeU = d.addressModeV = d.addressModeW = WGPUAddressMode_ClampToEdge;
  d.magFilter = d.minFilter = WGPUFilterMode_Nearest;
  d.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  d.lodMaxClamp = 32.0f;
  // WebGPU requires at least 1 here, so the zero left by the empty descriptor would make the
  // sampler invalid.
  d.maxAnisotropy = 1;
  return webgpu::Sampler(wgpu().DeviceCreateSampler(gpu.device().get(), &d));
}

// A small target cleared to `colour`, for a texture or a depth.
webgpu::OffscreenTarget cleared(GpuResources& gpu, WGPUTextureFormat format, WGPUColor colour, float depth) {
  webgpu::OffscreenTarget t = webgpu::OffscreenTarget::create(gpu.device(), kSize, kSize, format, "test::cleared");
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::clear");
  // Both attachments are declared outside the branches because the pass descriptor keeps pointers
  // to them until the pass begins.
  WGPURenderPassColorAttachment c{};
  WGPURenderPassDepthStencilAttachment z{};
  WGPURenderPassDescriptor pd{};
  if (format == WGPUTextureFormat_Depth32Float) {
    z.view = t.view.get();
    z.depthLoadOp = WGPULoadOp_Clear;
    z.depthStoreOp = WGPUStoreOp_Store;
    z.depthClearValue = depth;
    pd.depthStencilAttachment = &z;
  } else {
    c.view = t.view.get();
    // The view is two-dimensional, so the slice must be marked undefined; the zero of the empty
    // struct would name slice 0 of a 3D texture.
    c.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    c.loadOp = WGPULoadOp_Clear;
    c.storeOp = WGPUStoreOp_Store;
    c.clearValue = colour;
    pd.colorAttachmentCount = 1;
    pd.colorAttachments = &c;
  }
  webgpu::RenderPassEncoder pass(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd));
  // Nothing is drawn: the load operation clears the target and the store operation keeps the
  // result.
  wgpu().RenderPassEncoderEnd(pass.get());
  pass.reset();
  webgpu::submit(gpu.queue(), encoder);
  return t;
}

TEST(SceneDrawList, ImageQuadIsTintedAndPlacedByItsTransform) {
  ORVEL_REQUIRE_GPU(gpu);
  Fixture f(gpu);
  const webgpu::OffscreenTarget white = cleared(gpu, WGPUTextureFormat_RGBA8Unorm, {1, 1, 1, 1}, 0);
  PanelOverlay o = overlay_for_window();
  ImageParams quad;
  // The unit square onto the lower-left quarter of clip space.
  quad.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
  quad.color = 0x80008000;  // half green, premultiplied
  o.images.params.push_back(quad);
  o.images.texture_index.push_back(0);
  o.images.textures.push_back(webgpu::create_bind_group(
      gpu.device(), create_image_texture_layout(gpu.device()),
      {webgpu::bind_view(0, white.view), webgpu::bind_sampler(1, nearest_sampler(gpu))}, "test::image"));
  // The quad was pushed straight into the lists, so the test marks them as changed itself.
  o.images.dirty = true;
  const std::vector<std::uint8_t> px = f.draw(o);
  // The transform takes (0, 0) to (-1, -1) and (1, 1) to (0, 0), which is columns 0 to 15 and rows
  // 16 to 31. The white texture leaves the tint unchanged: green is 0x80 = 128, and blue keeps 255
  // * (1 - 128 / 255) = 127 of the background.
  const Rgba tinted = at(px, 8, 24);
  EXPECT_EQ(tinted[0], 0);
  EXPECT_NEAR(tinted[1], 128, 1);
  EXPECT_NEAR(tinted[2], 127, 1);
  EXPECT_EQ(at(px, 24, 8), kBlue);
}

// A quad of two triangles over clip x in [x0, x1], all y, at clip depth z.
ParamsData scene_quad(std::vector<ScenePoint>& points, float x0, float x1, float z, float bias) {
  ParamsData p;
  p.xform_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  p.color = kGreen;
  // Taken before the insert below, so it names this quad's own first vertex: 0 for the first quad,
  // 6 for the second.
  p.base_vertex = static_cast<std::uint32_t>(points.size());
  p.vertex_count = 6;
  p.draw_mode = draw_mode::kTriangles;
  p.depth_test_bias = bias;
  p._padding = 2;
  // The two triangles share the diagonal from (x0, -1) to (x1, 1). With the identity matrix above,
  // these positions are already clip coordinates.
  points.insert(points.end(), {{x0, -1, z}, {x1, -1, z}, {x1, 1, z}, {x0, -1, z}, {x1, 1, z}, {x0, 1, z}});
  return p;
}

TEST(SceneDrawList, SceneShapesBehindTheSurfaceAreHiddenUnlessTheirBiasIsNegative) {
  ORVEL_REQUIRE_GPU(gpu);
  Fixture f(gpu);
  // Reversed depth: 1 is near. The surface sits at 0.5 everywhere.
  const webgpu::OffscreenTarget depth = cleared(gpu, WGPUTextureFormat_Depth32Float, {}, 0.5f);
  const webgpu::BindGroup depth_group = webgpu::create_bind_group(
      gpu.device(), create_scene_depth_layout(gpu.device()), {webgpu::bind_view(0, depth.view)}, "test::depth");
  PanelOverlay o = overlay_for_window();
  auto& s = o.draw_list;
  s.scene_params.push_back(scene_quad(s.scene_vertices, -1.0f, -0.5f, 0.2f, 0.0f));   // behind
  s.scene_params.push_back(scene_quad(s.scene_vertices, -0.5f, 0.0f, 0.2f, -1.0f));   // behind, untested
  s.scene_params.push_back(scene_quad(s.scene_vertices, 0.0f, 0.5f, 0.8f, 0.0f));     // in front
  s.scene_params.push_back(scene_quad(s.scene_vertices, 0.5f, 1.0f, 0.45f, 1000.0f));  // behind, within the bias
  s.scene_dirty = true;
  const std::vector<std::uint8_t> px = f.draw(o, depth_group.get());
  const Rgba green{0, 255, 0, 255};
  // Each quad spans a quarter of the width, 8 pixels, and is probed near its middle. The first has
  // depth 0.2 against 0.5 and is hidden; the second has the same depth but its negative bias skips
  // the test. The fourth, at 0.45, is also behind, yet its bias covers the gap of 0.05.
  EXPECT_EQ(at(px, 4, 16), kBlue);
  EXPECT_EQ(at(px, 12, 16), green);
  EXPECT_EQ(at(px, 20, 16), green);
  EXPECT_EQ(at(px, 28, 16), green);

  // Without the scene depth the scene shapes are left out.
  EXPECT_EQ(at(f.draw(o), 20, 16), kBlue);
}

TEST(SceneDrawList, ACleanListKeepsWhatTheGpuHoldsAndADirtyOneIsReplaced) {
  ORVEL_REQUIRE_GPU(gpu);
  Fixture f(gpu);
  PanelOverlay o = overlay_for_window();
  o.draw_list.add_viewport_rect_fill(2, 2, 4, 4, kRed);
  EXPECT_EQ(at(f.draw(o), 3, 3), (Rgba{255, 0, 0, 255}));
  // A successful build clears the flag, which the next step relies on.
  EXPECT_FALSE(o.draw_list.viewport_dirty);

  // Changes only the CPU copy. The flag stays clear, so the next draw must still show the red
  // already uploaded.
  o.draw_list.viewport_params.front().color = kGreen;
  EXPECT_EQ(at(f.draw(o), 3, 3), (Rgba{255, 0, 0, 255})) << "not dirty: the GPU copy stays";

  o.draw_list.viewport_dirty = true;
  EXPECT_EQ(at(f.draw(o), 3, 3), (Rgba{0, 255, 0, 255}));
}

TEST(SceneDrawList, ABorrowedListIsReportedAndLeftAlone) {
  ORVEL_REQUIRE_GPU(gpu);
  Fixture f(gpu);
  PanelOverlay o = overlay_for_window();
  o.draw_list.add_viewport_rect_fill(2, 2, 4, 4, kRed);
  // The guard has to stay alive across the build, for it is what makes the build's own borrow
  // fail.
  auto held = f.cell.borrow_mut();
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::borrowed");
  ::testing::internal::CaptureStderr();
  build_scene_draw_list(f.cell, o, nullptr, gpu, encoder, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to borrow shape canvas resources\n");
  EXPECT_FALSE(held->has_value());
  // The failed build must not clear the flag; otherwise a later build would take the list for
  // clean and the shapes would never be uploaded.
  EXPECT_TRUE(o.draw_list.viewport_dirty);
}

}  // namespace
}  // namespace orvel
