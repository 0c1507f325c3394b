// Surface buffers, the tool blit and the overlay shaders on the test device, through read-back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "mathlib/mat4_ops.h"

#include "../../gpu/tests/gpu_fixture.h"
#include "core/model/canvas_storage.h"
#include "core/state/editor_state.h"
#include "core/state/panel_view_state.h"
#include "core/state/surface_selection.h"
#include "core/state/viewport/release_while_resting.h"
#include "core/state/viewport/surface_gpu_buffers.h"
#include "core/state/viewport/tool_blit.h"
#include "core/state/viewport/viewport_webgpu.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

using model::SharedArray;

template <class T>
T read_as(const std::vector<std::uint8_t>& bytes, std::size_t offset = 0) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

model::MeshSurface one_triangle() {
  model::MeshSurface s;
  s.source_mesh.positions = SharedArray<model::Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  s.source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2});
  s.source_mesh.uvs = SharedArray<model::Vec2f>({{0, 0}, {1, 0}, {0, 1}});
  s.source_triangle_states = {{0, 1}};
  return s;
}

TEST(SurfaceGpuBuffers, BuildsOnceAndRewritesTheOverlayOnlyWhenAsked) {
  ORVEL_REQUIRE_GPU(gpu);
  model::MeshSurface surface = one_triangle();
  surface.symmetry.local_space[12] = 3.0f;
  model::SurfaceRuntime rt;  // no wire, UV wire or padding lists
  rt.highlight_base_color = {10, 20, 30, 40};

  create_mesh_surface_gpu_buffers(surface, rt, gpu, false, {});
  const model::MeshSurfaceGpuBuffers* b = (**rt.gpu_buffers->read()).get();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->triangle_count, 1u);
  EXPECT_EQ(b->vertex_buffer.size, 3u * 52);
  EXPECT_EQ(b->wire_index_buffer.size, 4u);  // empty lists still get one element
  EXPECT_EQ(b->wire_index_buffer.capacity, 1u);
  EXPECT_EQ(b->wire_segment_count, 0u);
  EXPECT_EQ(b->uv_wire_index_buffer.size, 4u);
  EXPECT_EQ(b->padding_point_buffer.size, 8u);
  EXPECT_EQ(b->padding_segment_count, 0u);
  EXPECT_EQ(b->vertex_buffer.label, "MeshSurface_VertexBuffer");

  auto states = testing::read_bound_buffer(gpu, b->triangle_state_buffer.buffer.get(),
                                           WGPUBufferBindingType_ReadOnlyStorage, 4);
  EXPECT_EQ(read_as<std::uint32_t>(states), 1u);
  auto vertices = testing::read_bound_buffer(gpu, b->vertex_buffer.buffer.get(),
                                             WGPUBufferBindingType_ReadOnlyStorage, 156);
  EXPECT_EQ(read_as<float>(vertices, 52), 1.0f);  // second vertex x

  // Without a rewrite the block is the initial one: the frame as stored, no colour.
  auto overlay = testing::read_bound_buffer(gpu, b->overlay_buffer.get(),
                                            WGPUBufferBindingType_Uniform, 80);
  EXPECT_EQ(read_as<float>(overlay, 48), 3.0f);
  EXPECT_EQ(read_as<std::uint32_t>(overlay, 64), 0u);

  // A second call keeps the buffers and rewrites the block.
  create_mesh_surface_gpu_buffers(surface, rt, gpu, true, {});
  EXPECT_EQ((**rt.gpu_buffers->read()).get(), b);
  overlay = testing::read_bound_buffer(gpu, b->overlay_buffer.get(), WGPUBufferBindingType_Uniform, 80);
  EXPECT_EQ(read_as<float>(overlay, 48), -3.0f);
  EXPECT_EQ(read_as<std::uint32_t>(overlay, 64), pack_rgba8(10, 20, 30, 40));
}

TEST(SurfaceGpuBuffers, RefusedSurfaceKeepsNoBuffersUntilItChanges) {
  ORVEL_REQUIRE_GPU(gpu);
  model::LiveMeshSurface surface = model::LiveMeshSurface::create(one_triangle().source_mesh);
  surface.runtime.gpu_refusal = "refused before";
  create_mesh_surface_gpu_buffers(surface.record, surface.runtime, gpu, true, {});
  EXPECT_EQ((**surface.runtime.gpu_buffers->read()).get(), nullptr);
  model::invalidate_gpu_resources(surface);
  EXPECT_FALSE(surface.runtime.gpu_refusal);
  create_mesh_surface_gpu_buffers(surface.record, surface.runtime, gpu, true, {});
  EXPECT_NE((**surface.runtime.gpu_buffers->read()).get(), nullptr);
}

struct BlitSetup {
  model::MeshSurface surface;
  model::SurfaceRuntime runtime;
  model::CanvasLayer layer;
  model::DomainContainer domains;
  ToolBlitPipelines pipelines;
};

void prepare(BlitSetup& s, GpuResources& gpu) {
  s.layer.resolution = {10, 10};
  s.layer.domain_storages = {model::DomainStorage::disabled()};
  s.domains.mask.format = model::CanvasFormat::ByteChannel;
  create_mesh_surface_gpu_buffers(s.surface, s.runtime, gpu, false, {});
  s.pipelines = create_tool_blit_pipelines(gpu.device());
}

ToolBlitContext context_for(BlitSetup& s, const GpuResources& gpu, std::int32_t w,
                            std::int32_t h, const model::Camera& camera) {
  ToolBlitContext c;
  c.width = w;
  c.height = h;
  c.camera = camera;
  c.domains = &s.domains;
  c.surface = &s.runtime;
  c.layer = &s.layer;
  c.gpu = &gpu;
  c.pipelines = &s.pipelines;
  return c;
}

TEST(NormalMapGpu, AMapPastTheDeviceLimitIsRefusedOnceAndMakesNoTexture) {
  ORVEL_REQUIRE_GPU(gpu);
  const std::uint32_t limit = gpu.limits().maxTextureDimension2D;
  for (const model::UVec2 size : {model::UVec2{limit + 1, 1}, model::UVec2{1, limit + 1}}) {
    model::SurfaceRuntime rt;
    model::NormalMapData map;
    map.resolution = size;
    map.pixels = SharedArray<model::Rgb8>(std::vector<model::Rgb8>(std::size_t{limit} + 1, model::Rgb8{128, 128, 255}));
    ::testing::internal::CaptureStderr();
    create_normal_map_texture(map, rt, gpu);
    create_normal_map_texture(map, rt, gpu);  // the next frame tries nothing
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(**rt.normal_map_gpu->read());
    const std::string said = fmt::format("Texture size {} x {} exceeds the device limit of {}", size[0], size[1], limit);
    EXPECT_EQ(rt.normal_map_refusal, said);
    EXPECT_EQ(err, "Normal map not shown: " + said + "\n");
  }
  model::SurfaceRuntime rt;
  const model::NormalMapData small{SharedArray<model::Rgb8>({{128, 128, 255}}), {1, 1}};
  create_normal_map_texture(small, rt, gpu);
  EXPECT_TRUE(**rt.normal_map_gpu->read());
  EXPECT_FALSE(rt.normal_map_refusal);
}

TEST(ToolBlitGpu, PlaneMatchesTheCpuBuilderWithAndWithoutMirror) {
  ORVEL_REQUIRE_GPU(gpu);
  BlitSetup s;
  s.surface = testing::tool_blit_plane();
  prepare(s, gpu);
  // No pixel centre on a triangle edge, where rasterisation rules decide.
  const model::Camera camera = testing::tool_blit_plane_camera(3.1f);
  model::SymmetryConfig symmetry;  // x mirror
  const std::vector<Mat4> transforms = symmetry.mirror_transforms();
  // w + h odd: no centre on the diagonal. The taller panel is read back in several bands of
  // rows, the last one short, and its rows are padded past the panel's width; its layer side
  // is odd, so that its middle row's centre (v = 0.5) is not on a texel edge, where the
  // snapping's tie rule decides.
  for (const auto [w, h, side] : {std::array<std::int32_t, 3>{70, 139, 9}, {12, 9, 10}}) {
    s.layer.resolution = {side, side};
    std::vector<ToolBlitView> views(2, ToolBlitView::fresh(w, h));
    auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
      render_tool_blit(views, transforms, context_for(s, gpu, w, h, camera));
    });
    ASSERT_FALSE(error) << *error;
    const std::vector<ToolBlitView> want =
        testing::build_tool_blit_views(s.surface, camera, w, h, transforms, s.layer);
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_EQ(views[i].pixels.size(), std::size_t(w * h));
      int covered = 0, empty = 0;
      for (std::size_t k = 0; k < views[i].pixels.size(); ++k) {
        const ToolBlitPixel& got = views[i].pixels[k];
        const ToolBlitPixel& exp = want[i].pixels[k];
        ASSERT_EQ(got.triangle, exp.triangle) << w << "x" << h << " view " << i << " pixel " << k;
        if (got.triangle == ToolBlitPixel::kNoSurface) {
          ++empty;
          ASSERT_EQ(got.uv, (std::array<float, 2>{0, 0}));
          continue;
        }
        ++covered;
        for (int c = 0; c < 2; ++c) ASSERT_NEAR(got.barycentric[c], exp.barycentric[c], 1e-4f) << w << "x" << h << " " << k;
        ASSERT_EQ(got.uv, exp.uv) << w << "x" << h << " " << k;  // snapped texel centres are exact
      }
      EXPECT_GT(covered, 0);
      EXPECT_GT(empty, 0);
    }
    // View 1 is drawn mirrored (clockwise pipeline) and its centre shows the mirror image.
    EXPECT_LT(mat4_determinant(mat4_mul(views[1].projection, views[1].view)), 0.0f);
    const std::size_t centre = (h / 2) * w + w / 2;
    const ToolBlitPixel& a = views[0].pixels[centre];
    const ToolBlitPixel& b = views[1].pixels[centre];
    const model::TriangleMesh& mesh = s.surface.source_mesh;
    const model::Vec3f pa = tool_blit_texel_position(a, mesh.positions.span(), mesh.indices.span(), mesh.uvs.span());
    const model::Vec3f pb = tool_blit_texel_position(b, mesh.positions.span(), mesh.indices.span(), mesh.uvs.span());
    EXPECT_NEAR(pb[0], -pa[0], 1e-5f);
    EXPECT_NEAR(pb[1], pa[1], 1e-5f);
    EXPECT_TRUE(views[1].mirror.at(0, 0) == -1.0f);
    EXPECT_EQ(views[0].canvases.size(), 1u);
  }
}

// Small triangle indices are exact (not float bits a GPU may flush to zero): a strip of six
// triangles, one per column band.
TEST(ToolBlitGpu, SmallIndicesReadBackExactly) {
  ORVEL_REQUIRE_GPU(gpu);
  BlitSetup s;
  std::vector<model::Vec3f> positions;
  std::vector<std::uint32_t> indices;
  std::vector<model::Vec2f> uvs;
  for (int t = 0; t < 6; ++t) {
    const float x0 = -1.5f + 0.5f * t, x1 = x0 + 0.5f;
    const std::uint32_t base = static_cast<std::uint32_t>(positions.size());
    positions.insert(positions.end(), {{x0, -1, 0}, {x1, -1, 0}, {x0, 1, 0}});
    indices.insert(indices.end(), {base, base + 1, base + 2});
    uvs.insert(uvs.end(), {{0, 0}, {1, 0}, {0, 1}});
  }
  s.surface.source_mesh.positions = model::SharedArray<model::Vec3f>(std::move(positions));
  s.surface.source_mesh.indices = model::SharedArray<std::uint32_t>(std::move(indices));
  s.surface.source_mesh.uvs = model::SharedArray<model::Vec2f>(std::move(uvs));
  prepare(s, gpu);
  const std::int32_t w = 24, h = 8;
  std::vector<ToolBlitView> views(1, ToolBlitView::fresh(w, h));
  const Mat4 identity = Mat4::identity();
  render_tool_blit(views, {&identity, 1},
                   context_for(s, gpu, w, h, testing::tool_blit_plane_camera(3.0f)));
  // Row 6 (near the bottom) crosses every triangle's wide end; band t spans columns 4t..4t+3.
  for (std::uint32_t t = 0; t < 6; ++t)
    EXPECT_EQ(views[0].pixels[6 * w + 4 * t + 1].triangle, t) << t;
  EXPECT_EQ(views[0].pixels[0 * w + 3].triangle, ToolBlitPixel::kNoSurface);
}

// A surface whose vertices pass one storage binding still gets buffers, and the blit draws it
// in chunks: its last triangles land on the pixels with their own indices. The others are
// collapsed onto a point behind the camera's view.
TEST(ToolBlitGpu, ASurfacePastTheStorageBindingIsDrawnInChunks) {
  ORVEL_REQUIRE_GPU(gpu);
  const std::uint64_t per_binding = triangles_per_storage_binding(gpu.limits());
  const std::uint64_t count = per_binding + 64;
  if (count * kVertexBytesPerTriangle > (std::uint64_t{512} << 20) ||
      count * kVertexBytesPerTriangle > gpu.limits().maxBufferSize)
    GTEST_SKIP() << "the test device binds " << gpu.limits().maxStorageBufferBindingSize << " bytes";
  BlitSetup s;
  std::vector<std::uint32_t> indices(3 * count);
  for (std::uint64_t t = 0; t + 2 < count; ++t) indices[3 * t] = indices[3 * t + 1] = indices[3 * t + 2] = 0;
  // The last two triangles cover the middle of the view: a square from -1 to 1.
  const std::uint32_t last[6] = {1, 2, 3, 1, 3, 4};
  std::copy(last, last + 6, indices.end() - 6);
  s.surface.source_mesh.positions =
      model::SharedArray<model::Vec3f>({{0, 0, -50}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
  s.surface.source_mesh.indices = model::SharedArray<std::uint32_t>(std::move(indices));
  std::vector<model::Vec2f> uvs(3 * count, model::Vec2f{0, 0});
  const model::Vec2f corners[6] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  std::copy(corners, corners + 6, uvs.end() - 6);
  s.surface.source_mesh.uvs = model::SharedArray<model::Vec2f>(std::move(uvs));
  prepare(s, gpu);
  ASSERT_FALSE(s.runtime.gpu_refusal) << *s.runtime.gpu_refusal;
  {
    const model::MeshSurfaceGpuBuffers* b = (**s.runtime.gpu_buffers->read()).get();
    ASSERT_NE(b, nullptr);
    EXPECT_GT(b->vertex_buffer.size, gpu.limits().maxStorageBufferBindingSize);
    EXPECT_EQ(b->wire_segment_count, 0u);  // the wire shaders bind the vertices whole
  }
  const std::int32_t w = 8, h = 8;
  std::vector<ToolBlitView> views(1, ToolBlitView::fresh(w, h));
  const Mat4 identity = Mat4::identity();
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    render_tool_blit(views, {&identity, 1}, context_for(s, gpu, w, h, testing::tool_blit_plane_camera(3.0f)));
  });
  ASSERT_FALSE(error) << *error;
  ASSERT_EQ(views[0].pixels.size(), std::size_t(w * h));
  // Just below and just above the square's diagonal, at the middle of the view.
  const std::uint32_t lower = views[0].pixels[4 * w + 4].triangle, upper = views[0].pixels[3 * w + 3].triangle;
  EXPECT_EQ(lower, count - 2);
  EXPECT_EQ(upper, count - 1);
  EXPECT_EQ(views[0].pixels[0].triangle, ToolBlitPixel::kNoSurface);
}

// A blit of the same camera, size, mesh and layer resolution keeps the pixels of the last
// render and refills only the canvases; a moved camera, another layer resolution or new mesh
// buffers render again. A marked pixel tells which.
TEST(ToolBlitGpu, AnUnchangedBlitKeepsItsPixelsAndAChangedOneRendersAgain) {
  ORVEL_REQUIRE_GPU(gpu);
  BlitSetup s;
  s.surface = testing::tool_blit_plane();
  prepare(s, gpu);
  const std::int32_t w = 12, h = 9;
  const Mat4 identity = Mat4::identity();
  model::Camera camera = testing::tool_blit_plane_camera(3.1f);
  std::vector<ToolBlitView> views(1, ToolBlitView::fresh(w, h));
  const std::size_t centre = (h / 2) * w + w / 2;
  const auto blit_and_say_if_kept = [&] {
    views[0].pixels.at(centre).barycentric = {7.0f, 7.0f};
    render_tool_blit(views, {&identity, 1}, context_for(s, gpu, w, h, camera));
    return views[0].pixels.at(centre).barycentric == std::array<float, 2>{7.0f, 7.0f};
  };
  render_tool_blit(views, {&identity, 1}, context_for(s, gpu, w, h, camera));
  ASSERT_NE(views[0].pixels.at(centre).triangle, ToolBlitPixel::kNoSurface);
  EXPECT_TRUE(blit_and_say_if_kept());
  EXPECT_EQ(views[0].canvases.size(), 1u);  // the canvases are made again either way

  camera.position[0] += 0.05f;
  EXPECT_FALSE(blit_and_say_if_kept());
  EXPECT_TRUE(blit_and_say_if_kept());

  // Targets given back while the program rests: an unchanged blit needs none; a changed one
  // makes them again and renders what a blit through kept targets renders.
  release_kept_targets(s.pipelines);
  EXPECT_FALSE(s.pipelines.targets->target0);
  EXPECT_TRUE(blit_and_say_if_kept());
  camera.position[0] -= 0.05f;
  EXPECT_FALSE(blit_and_say_if_kept());
  const std::vector<ToolBlitPixel> through_kept = views[0].pixels;
  release_kept_targets(s.pipelines);
  views[0] = ToolBlitView::fresh(w, h);
  render_tool_blit(views, {&identity, 1}, context_for(s, gpu, w, h, camera));
  ASSERT_EQ(views[0].pixels.size(), through_kept.size());
  for (std::size_t k = 0; k < through_kept.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(views[0].pixels[k].triangle, through_kept[k].triangle);
    EXPECT_EQ(views[0].pixels[k].uv, through_kept[k].uv);
    EXPECT_EQ(views[0].pixels[k].barycentric, through_kept[k].barycentric);
  }

  s.layer.resolution = {20, 20};
  s.layer.domain_storages = {model::DomainStorage::disabled()};
  EXPECT_FALSE(blit_and_say_if_kept());

  s.runtime = model::SurfaceRuntime{};
  create_mesh_surface_gpu_buffers(s.surface, s.runtime, gpu, false, {});
  EXPECT_FALSE(blit_and_say_if_kept());

  // Two views where there was one: both render.
  std::vector<ToolBlitView> two(2, ToolBlitView::fresh(w, h));
  const Mat4 transforms[2] = {identity, identity};
  render_tool_blit(two, transforms, context_for(s, gpu, w, h, camera));
  EXPECT_NE(two[1].pixels.at(centre).triangle, ToolBlitPixel::kNoSurface);
}

TEST(ToolBlitGpu, ZeroHeightOrOversizedPanelRendersNothing) {
  ORVEL_REQUIRE_GPU(gpu);
  BlitSetup s;
  s.surface = testing::tool_blit_plane();
  prepare(s, gpu);
  const Mat4 identity = Mat4::identity();
  std::vector<ToolBlitView> views(1, ToolBlitView::fresh(8, 8));
  render_tool_blit(views, {&identity, 1}, context_for(s, gpu, 8, 0, testing::tool_blit_plane_camera()));
  EXPECT_TRUE(views[0].pixels.empty());
  EXPECT_EQ(views[0].resolution, (std::array<std::int32_t, 2>{8, 0}));

  // Wider than the device's textures: the same as a zero-size panel.
  const std::int32_t wide = static_cast<std::int32_t>(gpu.limits().maxTextureDimension2D) + 1;
  render_tool_blit(views, {&identity, 1}, context_for(s, gpu, wide, 1, testing::tool_blit_plane_camera()));
  EXPECT_TRUE(views[0].pixels.empty());
  EXPECT_EQ(views[0].resolution, (std::array<std::int32_t, 2>{0, 0}));
  EXPECT_EQ(views[0].canvases.at(0).width(), 0u);
}

// A UV panel's blit shows the canvas plane through the panel's 2D camera, so each pixel holds
// the texel under it. The plane is half as high as wide (a 200 x 100 reference), the layer
// 16 x 8; the camera, 2 wide at (0.02, 0.03), puts pixel (x, y) of 20 x 10 at world
// (-0.93 + 0.1x, 0.48 - 0.1y), which is uv (x + 0.5, 2y + 0.5) on the plane.
TEST(ToolBlitGpu, UvPanelPixelsHoldTheCanvasPlaneTexelUnderThem) {
  ORVEL_REQUIRE_GPU(shared_gpu);
  (void)shared_gpu;
  auto made = GpuResources::create_headless(8, 8);
  ASSERT_TRUE(made) << made.error();
  GpuContext gpu(std::optional<GpuResources>(std::move(*made)));

  EditorState editor("orv", nullptr);
  editor.model.domains.mask.format = model::CanvasFormat::ByteChannel;
  model::TextureSet set;
  set.reference_resolution = {200, 100};
  set.uv_aspect_ratio = model::TextureSetUvAspectRatio::ReferenceResolution;
  model::CanvasLayer layer;
  layer.resolution = {16, 8};
  layer.domain_storages = {model::DomainStorage::disabled()};
  set.layers = {layer};
  set.active_layer_idx = 0;
  editor.model.texture_sets = {set};
  // The document surface is not what a UV panel shows: it lies away from the plane.
  model::MeshSurface document = one_triangle();
  document.texture_set_idx = 0;
  editor.model.surfaces.surfaces = {document};
  editor.model.surfaces.active_surface_idx = 0;
  editor.surface_runtimes.resize(1);
  sync_canvas_plane(editor.placeholder, editor.canvas_plane_key, 0, editor.model.texture_sets);
  {
    auto guard = gpu.write();
    ASSERT_TRUE(guard);
    create_mesh_surface_gpu_buffers(editor.model.surfaces.surfaces[0], editor.surface_runtimes[0], ***guard, false,
                                    {});
    create_mesh_surface_gpu_buffers(editor.placeholder.record, editor.placeholder.runtime, ***guard, false, {});
  }

  model::Panel panel;
  panel.content = model::ViewportSceneContent::Uv2d;
  panel.camera_2d.camera.position = {0.02f, 0.03f};
  panel.camera_2d.camera.size = 2.0f;
  PanelViewState view;
  view.blit_camera = panel_blit_camera(panel);
  view.render_size = {20, 10};
  ASSERT_TRUE(run_viewport_tool_blit(view, model::ViewportSceneContent::Uv2d, editor, gpu));
  ASSERT_FALSE(view.tool_blit_targets.empty());
  const ToolBlitView& blit = view.tool_blit_targets[0];
  ASSERT_EQ(blit.pixels.size(), 200u);

  struct Case {
    std::int32_t x, y;
    bool on_plane;
    std::int32_t column, row;  // of the 16 x 8 layer
  };
  const Case cases[] = {
      {10, 5, true, 9, 3},  {5, 3, true, 1, 6},  {14, 7, true, 15, 0}, {9, 6, true, 7, 2},
      {0, 0, false, 0, 0},  {15, 5, false, 0, 0}, {10, 2, false, 0, 0}, {10, 8, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pixel " << c.x << ", " << c.y);
    const ToolBlitPixel& p = blit.pixels[std::size_t(c.y * 20 + c.x)];
    if (!c.on_plane) {
      EXPECT_EQ(p.triangle, ToolBlitPixel::kNoSurface);
      continue;
    }
    ASSERT_NE(p.triangle, ToolBlitPixel::kNoSurface);
    const float u = (float(c.column) + 0.5f) / 16.0f, v = (float(c.row) + 0.5f) / 8.0f;
    EXPECT_NEAR(p.uv[0], u, 1e-6f);
    EXPECT_NEAR(p.uv[1], v, 1e-6f);
    const model::TriangleMesh& mesh = editor.placeholder.record.source_mesh;
    const model::Vec3f at = tool_blit_texel_position(p, mesh.positions.span(), mesh.indices.span(), mesh.uvs.span());
    EXPECT_NEAR(at[0], u - 0.5f, 1e-5f);
    EXPECT_NEAR(at[1], (v - 0.5f) * 0.5f, 1e-5f);
    EXPECT_NEAR(at[2], 0.0f, 1e-5f);
  }
}

}  // namespace
}  // namespace orvel
