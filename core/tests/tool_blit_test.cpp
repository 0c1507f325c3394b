#include "core/state/viewport/tool_blit.h"

#include <gtest/gtest.h>

#include "core/model/canvas_storage.h"
#include "core/model/texel_lookup.h"
#include "core/state/editor_state.h"
#include "core/state/surface_selection.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

using model::CanvasFormat;
using model::Color;
using model::DomainStorage;

TEST(TexelLookup, WrapsAndRoundsHalvesAwayFromZero) {
  struct Case {
    float u;
    std::int32_t column;  // of 4
  };
  const Case cases[] = {{1.0f, 3}, {2.0f, 3}, {-0.25f, 3}, {0.0f, 0},
                        {0.25f, 1},  // 0.25 * 4 - 0.5 = 0.5 rounds away from zero
                        {-1.0f, 3}, {0.999f, 3}, {1.25f, 1}, {-0.3f, 2}, {0.1f, 0}};
  for (const Case& c : cases) EXPECT_EQ(model::nearest_texel(c.u, 4), c.column) << c.u;
  EXPECT_EQ(model::nearest_texel(0.5f, 0.1f, 4, 10), (model::TexelCoord{2, 1}));
}

TEST(ToolBlitPixelAt, OnlyTrianglesTheSurfaceHas) {
  ToolBlitView v = ToolBlitView::fresh(2, 1);
  v.pixels.resize(2);
  v.pixels[0].triangle = 4;
  v.pixels[1].triangle = ToolBlitPixel::kNoSurface;
  EXPECT_EQ(tool_blit_pixel_at(v, 0, 0, 5), &v.pixels[0]);
  EXPECT_EQ(tool_blit_pixel_at(v, 0, 0, 4), nullptr);  // an index from an older surface
  EXPECT_EQ(tool_blit_pixel_at(v, 1, 0, 5), nullptr);
  EXPECT_EQ(tool_blit_pixel_at(v, 2, 0, 5), nullptr);
  EXPECT_EQ(tool_blit_pixel_at(v, 0, -1, 5), nullptr);
  v.pixels.clear();  // never rendered
  EXPECT_EQ(tool_blit_pixel_at(v, 0, 0, 5), nullptr);
}

model::CanvasStorage byte_color_columns() {
  auto canvas = model::allocate_canvas(CanvasFormat::ByteColor, 4, 1);
  auto& data = std::get<model::CanvasStorage::Rgba8>(canvas->value);
  for (std::uint8_t x = 0; x < 4; ++x) data.pages[0][x] = {std::uint8_t(10 * (x + 1)), 0, 0, 255};
  return std::move(*canvas);
}

TEST(FillToolBlitCanvas, ColumnsAndStoragesPerDomain) {
  // Pixels at u = 1.0, 2.0, -0.25, 0, then one without a surface.
  ToolBlitView v = ToolBlitView::fresh(5, 1);
  const float us[] = {1.0f, 2.0f, -0.25f, 0.0f, 0.0f};
  for (float u : us) v.pixels.push_back({{0, 0}, {u, 0.5f}, 0});
  v.pixels[4].triangle = ToolBlitPixel::kNoSurface;

  model::CanvasLayer layer;
  layer.resolution = {4, 1};
  auto channel = model::allocate_canvas(CanvasFormat::ByteChannel, 4, 1);
  for (auto& t : std::get<model::CanvasStorage::R8>(channel->value).pages[0]) t = 51;
  layer.domain_storages = {DomainStorage::disabled(), DomainStorage::canvas(byte_color_columns()),
                           DomainStorage::disabled(), DomainStorage::canvas(std::move(*channel)),
                           DomainStorage::constant({0.5f, 0.25f, 1.0f, 1.0f})};
  const CanvasFormat formats[] = {CanvasFormat::ByteChannel, CanvasFormat::ByteColor,
                                  CanvasFormat::FloatColor, CanvasFormat::FloatChannel,
                                  CanvasFormat::FloatColor};
  for (std::size_t d = 0; d < 5; ++d) {
    v.canvases.push_back(std::move(*model::allocate_canvas(formats[d], 5, 1)));
    fill_tool_blit_canvas(v, layer, d, d == 0 ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1});
  }

  // Disabled mask: white (a single channel keeps red).
  EXPECT_EQ(std::get<model::CanvasStorage::R8>(v.canvases[0].value).pages[0],
            (std::vector<std::uint8_t>{255, 255, 255, 255, 0}));
  // Columns 3, 3, 3 (that of 0.75), 0; the pixel without a surface is left as allocated.
  std::vector<std::uint8_t> reds;
  for (const auto& t : std::get<model::CanvasStorage::Rgba8>(v.canvases[1].value).pages[0])
    reds.push_back(t.r);
  EXPECT_EQ(reds, (std::vector<std::uint8_t>{40, 40, 40, 10, 0}));
  // Disabled elsewhere: opaque black.
  EXPECT_EQ(std::get<model::CanvasStorage::Rgba32F>(v.canvases[2].value).pages[0][1],
            (model::Rgba32FTexel{0, 0, 0, 1}));
  // A byte channel of 51 reads 0.2.
  EXPECT_FLOAT_EQ(std::get<model::CanvasStorage::R32F>(v.canvases[3].value).pages[0][0], 0.2f);
  EXPECT_EQ(std::get<model::CanvasStorage::Rgba32F>(v.canvases[4].value).pages[0][3],
            (model::Rgba32FTexel{0.5f, 0.25f, 1.0f, 1.0f}));
}

// A layer resized to no texels is still painted on: its canvas reads as the default colour
// instead of stopping the program.
TEST(FillToolBlitCanvas, ALayerWithoutTexelsGivesTheDefaultColour) {
  ToolBlitView v = ToolBlitView::fresh(1, 1);
  v.pixels.push_back({{0, 0}, {0.5f, 0.5f}, 0});
  model::CanvasLayer layer;
  layer.resolution = {0, 2};
  layer.domain_storages = {DomainStorage::canvas(std::move(*model::allocate_canvas(CanvasFormat::ByteColor, 0, 2)))};
  v.canvases.push_back(std::move(*model::allocate_canvas(CanvasFormat::FloatColor, 1, 1)));
  fill_tool_blit_canvas(v, layer, 0, Color{0, 0, 0, 1});
  EXPECT_EQ(std::get<model::CanvasStorage::Rgba32F>(v.canvases[0].value).pages[0][0], (model::Rgba32FTexel{0, 0, 0, 1}));
}

TEST(ToolBlitMatrices, MirroredViewFlipsTheProjection) {
  const model::Camera camera = testing::tool_blit_plane_camera();
  model::SymmetryConfig symmetry;  // x mirror
  const std::vector<Mat4> transforms = symmetry.mirror_transforms();
  const Mat4 p0 = tool_blit_projection(camera, 8, 4, transforms[0]);
  const Mat4 p1 = tool_blit_projection(camera, 8, 4, transforms[1]);
  for (int col = 0; col < 4; ++col) {
    EXPECT_EQ(p1.at(0, col), -p0.at(0, col));
    EXPECT_EQ(p1.at(1, col), p0.at(1, col));
  }
  // A zero-height panel projects with aspect 1.
  EXPECT_EQ(tool_blit_projection(camera, 8, 0, transforms[0]).at(1, 1), 1.0f);
}

// A pixel's texel centre lies where its UV weights put it on the triangle; where they do not
// (no UV area, or past corner 0's side) the pixel's own barycentric point stands in, and corners
// the arrays do not hold count as the origin.
TEST(ToolBlitTexelPosition, UvWeightsElseThePixelsOwnPoint) {
  const model::Vec3f positions[] = {{0, 0, 2}, {4, 0, 2}, {0, 8, 2}, {1, 1, 1}};
  const std::uint32_t indices[] = {0, 1, 2, 0, 1, 3, 0, 1, 9};
  const model::Vec2f uvs[] = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1, 0}, {0, 1}};
  struct Case {
    const char* name;
    ToolBlitPixel pixel;
    model::Vec3f want;
  };
  const Case cases[] = {
      {"inside", {{0.2f, 0.2f}, {0.25f, 0.5f}, 0}, {1, 4, 2}},
      {"past corner 0", {{0.5f, 0.25f}, {0.75f, 0.5f}, 0}, {1, 2, 2}},
      {"no UV area", {{0.5f, 0.5f}, {0.5f, 0.5f}, 1}, {2, 0, 2}},
      {"corner 2 past the positions", {{0.5f, 0.0f}, {0.5f, 0.5f}, 2}, {2, 0, 1}},
      {"triangle past the arrays", {{1, 0}, {0.5f, 0.5f}, 5}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const model::Vec3f got = tool_blit_texel_position(c.pixel, positions, indices, uvs);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6f) << c.name << " " << i;
  }
}

// The CPU builder on the plane: the centre pixel of view 1 shows the mirror image of view 0's.
TEST(ToolBlitTestBuilder, PlaneViewsAndTheirMirror) {
  model::CanvasLayer layer;
  layer.resolution = {10, 10};  // no texel-centre ties, which would round unevenly
  layer.domain_storages = {DomainStorage::disabled()};
  model::DomainContainer domains;
  domains.mask.format = CanvasFormat::ByteChannel;
  model::SymmetryConfig symmetry;
  const model::MeshSurface plane = testing::tool_blit_plane();
  const auto views = testing::build_tool_blit_views(plane, testing::tool_blit_plane_camera(4.0f), 8, 8,
                                                    symmetry.mirror_transforms(), layer, &domains);
  ASSERT_EQ(views.size(), 2u);
  // The plane covers the middle half of the panel.
  EXPECT_EQ(views[0].pixels[0].triangle, ToolBlitPixel::kNoSurface);
  const ToolBlitPixel& a = views[0].pixels[2 * 8 + 5];
  const ToolBlitPixel& b = views[1].pixels[2 * 8 + 5];
  ASSERT_NE(a.triangle, ToolBlitPixel::kNoSurface);
  ASSERT_NE(b.triangle, ToolBlitPixel::kNoSurface);
  const model::TriangleMesh& mesh = plane.source_mesh;
  const model::Vec3f pa = tool_blit_texel_position(a, mesh.positions.span(), mesh.indices.span(), mesh.uvs.span());
  const model::Vec3f pb = tool_blit_texel_position(b, mesh.positions.span(), mesh.indices.span(), mesh.uvs.span());
  EXPECT_NEAR(pb[0], -pa[0], 1e-5f);
  EXPECT_NEAR(pb[1], pa[1], 1e-5f);
  EXPECT_EQ(std::get<model::CanvasStorage::R8>(views[0].canvases[0].value).pages[0][2 * 8 + 5], 255);
}

// Without a paintable target nothing changes; with one but no GPU device the views take the
// mirror count, keep their pixels and the preview flag clears.
TEST(RunViewportToolBlit, TargetsAndABusyOrMissingDevice) {
  EditorState editor("orv", nullptr);
  editor.model.surfaces.surfaces.push_back(testing::tool_blit_plane());
  editor.surface_runtimes.resize(1);
  PanelViewState view;
  view.tool_preview_active = true;
  GpuContext gpu;  // no device
  EXPECT_FALSE(run_viewport_tool_blit(view, model::ViewportSceneContent::Scene3d, editor, gpu));
  editor.model.surfaces.active_surface_idx = 0;
  EXPECT_FALSE(run_viewport_tool_blit(view, model::ViewportSceneContent::Scene3d, editor, gpu));
  editor.model.texture_sets.resize(1);
  editor.model.surfaces.surfaces[0].texture_set_idx = 0;
  EXPECT_FALSE(run_viewport_tool_blit(view, model::ViewportSceneContent::Scene3d, editor, gpu));
  EXPECT_TRUE(view.tool_preview_active);
  EXPECT_TRUE(view.tool_blit_targets.empty());

  model::CanvasLayer layer;
  layer.resolution = {4, 4};
  layer.domain_storages = {DomainStorage::disabled()};
  editor.model.texture_sets[0].layers.push_back(layer);
  editor.model.texture_sets[0].active_layer_idx = 0;
  EXPECT_FALSE(run_viewport_tool_blit(view, model::ViewportSceneContent::ReferenceBoard, editor, gpu));
  view.render_size = {3, 2};
  EXPECT_TRUE(run_viewport_tool_blit(view, model::ViewportSceneContent::Scene3d, editor, gpu));
  EXPECT_FALSE(view.tool_preview_active);
  ASSERT_EQ(view.tool_blit_targets.size(), 2u);  // x symmetry by default
  EXPECT_EQ(view.tool_blit_targets[1].resolution, (std::array<std::int32_t, 2>{3, 2}));
  EXPECT_TRUE(view.tool_blit_targets[1].pixels.empty());

  // A busy context is skipped, not waited for.
  view.tool_blit_targets[0].pixels.resize(6);
  auto held = gpu.write();
  EXPECT_TRUE(run_viewport_tool_blit(view, model::ViewportSceneContent::Scene3d, editor, gpu));
  EXPECT_EQ(view.tool_blit_targets[0].pixels.size(), 6u);
}

// A UV panel blits the canvas plane, which stands for the active surface's texture set: without
// a usable layer there is nothing to paint on, with one the views follow the plane's symmetry.
TEST(RunViewportToolBlit, UvPanelsBlitTheCanvasPlane) {
  EditorState editor("orv", nullptr);
  editor.model.surfaces.surfaces.push_back(testing::tool_blit_plane());
  editor.model.surfaces.surfaces[0].texture_set_idx = 0;
  editor.model.surfaces.surfaces[0].symmetry.axis = {true, true, false};  // four views
  editor.model.surfaces.active_surface_idx = 0;
  editor.surface_runtimes.resize(1);
  editor.model.texture_sets.resize(1);
  PanelViewState view;
  view.render_size = {3, 2};
  view.tool_preview_active = true;
  GpuContext gpu;  // no device
  EXPECT_FALSE(run_viewport_tool_blit(view, model::ViewportSceneContent::Uv2d, editor, gpu));
  EXPECT_TRUE(view.tool_preview_active);

  model::CanvasLayer layer;
  layer.resolution = {4, 4};
  layer.domain_storages = {DomainStorage::disabled()};
  editor.model.texture_sets[0].layers.push_back(layer);
  editor.model.texture_sets[0].active_layer_idx = 0;
  // The plane is still built for no layer.
  EXPECT_FALSE(run_viewport_tool_blit(view, model::ViewportSceneContent::Uv2d, editor, gpu));

  sync_canvas_plane(editor.placeholder, editor.canvas_plane_key, 0, editor.model.texture_sets);
  EXPECT_TRUE(run_viewport_tool_blit(view, model::ViewportSceneContent::Uv2d, editor, gpu));
  EXPECT_FALSE(view.tool_preview_active);
  // The plane's own symmetry (x by default), not the surface's.
  EXPECT_EQ(view.tool_blit_targets.size(), editor.placeholder.record.symmetry.mirror_transforms().size());
  EXPECT_EQ(view.tool_blit_targets.size(), 2u);
}

}  // namespace
}  // namespace orvel
