// The display blit on the test device: what the UV buffer reads back, and the whole
// per-panel pass from pending rectangles to sampled material.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <functional>

#include "../../gpu/tests/gpu_fixture.h"
#include "base/console.h"
#include "core/model/canvas_storage.h"
#include "core/model/texel_lookup.h"
#include "core/state/editor_frame_update.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/viewport/display_blit.h"
#include "core/state/viewport/release_while_resting.h"
#include "core/state/viewport/surface_gpu_buffers.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

using model::SharedArray;

// The rectangle [x0, x1] x [y0, y1] at depth z facing +z; uv = (p + 1) / 2, or `uv` everywhere.
model::MeshSurface quad(float x0, float x1, float y0, float y1, float z,
                        std::optional<std::array<float, 2>> uv = std::nullopt) {
  model::MeshSurface s;
  const float xs[] = {x0, x1, x1, x0}, ys[] = {y0, y0, y1, y1};
  std::vector<model::Vec3f> positions;
  std::vector<model::Vec2f> uvs;
  for (int i = 0; i < 4; ++i) positions.push_back({xs[i], ys[i], z});
  const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
  for (std::uint32_t i : indices) {  // UVs are per corner
    uvs.push_back(uv ? model::Vec2f{(*uv)[0], (*uv)[1]}
                     : model::Vec2f{(xs[i] + 1) / 2, (ys[i] + 1) / 2});
  }
  s.source_mesh.positions = SharedArray<model::Vec3f>(std::move(positions));
  s.source_mesh.uvs = SharedArray<model::Vec2f>(std::move(uvs));
  s.source_mesh.indices = SharedArray<std::uint32_t>(indices);
  s.source_triangle_states = {{1, 1}, {1, 1}};
  return s;
}

// The UV of the unit plane (uv = (p + 1) / 2) under the centre of pixel (x, y) of a w x h view
// through the plane camera 2 units wide.
std::array<float, 2> plane_uv(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  const float half_height = float(h) / float(w);
  return {(x + 0.5f) / w, 0.5f + (1.0f - 2.0f * (y + 0.5f) / h) * half_height / 2.0f};
}

// The editor's first panel shows the scene through the plane camera in a w x h view, every
// rectangle dirty.
PanelViewState& show_plane_panel(EditorState& editor, std::int32_t w, std::int32_t h) {
  editor.model.layout.panels[0].content = model::ViewportSceneContent::Scene3d;
  editor.model.layout.panels[0].camera_3d.camera = testing::tool_blit_plane_camera(2.0f);
  editor.panel_view_states.resize(1);
  PanelViewState& view = editor.panel_view_states[0];
  view.resize(w << 8, h << 8, 1.0f);
  view.init_dirty_rects();
  return view;
}

// Surfaces with their buffers on the device, drawn into a view of the unit plane.
struct Scene {
  std::vector<model::MeshSurface> surfaces;
  std::vector<model::SurfaceRuntime> runtimes;
  PanelViewState view;

  Scene(GpuResources& gpu, std::vector<model::MeshSurface> s, std::int32_t w, std::int32_t h)
      : surfaces(std::move(s)), runtimes(surfaces.size()) {
    for (std::size_t i = 0; i < surfaces.size(); ++i)
      create_mesh_surface_gpu_buffers(surfaces[i], runtimes[i], gpu, false, {});
    view.buffer_size = {w, h};
    view.blit_camera = testing::tool_blit_plane_camera(2.0f);
  }
  std::vector<DisplayBlitSurface> list() const {
    std::vector<DisplayBlitSurface> out;
    for (std::size_t i = 0; i < surfaces.size(); ++i)
      out.push_back({surfaces[i].texture_set_idx, &runtimes[i]});
    return out;
  }
  DisplayUvPair at(std::int32_t x, std::int32_t y) const {
    return view.uv_buffer[std::size_t(x) + std::size_t(y) * view.buffer_size[0]];
  }
};

TEST(DisplayBlitGpu, UvPackingRoundTripsThroughTheTarget) {
  ORVEL_REQUIRE_GPU(gpu);
  // A UV with its 3 lowest mantissa bits set, and one of exactly (0.5, 0.5).
  const float u = std::bit_cast<float>(0x3F12345Fu), v = std::bit_cast<float>(0x3E9ABCDFu);
  std::vector<model::MeshSurface> quads = {quad(-1, 0, -1, 1, 0, {{0.5f, 0.5f}}),
                                           quad(0, 1, -1, 1, 0, {{u, v}})};
  quads[0].texture_set_idx = 5;
  quads[1].texture_set_idx = 5;
  Scene s(gpu, std::move(quads), 4, 2);
  run_display_blit(s.view, s.list(), gpu);
  ASSERT_EQ(s.view.uv_buffer.size(), 8u);

  EXPECT_EQ(s.at(0, 0), (DisplayUvPair{0x3F000005u, 0x3F000000u >> 3}));
  const DecodedDisplayUv half = decode_display_uv(s.at(1, 1));
  EXPECT_EQ(half.index, 5u);
  EXPECT_EQ(half.u, 0.5f);
  EXPECT_EQ(half.v, 0.5f);
  const DecodedDisplayUv low = decode_display_uv(s.at(3, 0));
  EXPECT_EQ(low.index, 5u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(low.u), 0x3F12345Fu & ~7u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(low.v), 0x3E9ABCDFu & ~7u);
}

TEST(DisplayBlitGpu, FrontSurfaceWithoutATextureSetReadsAsNoSurface) {
  ORVEL_REQUIRE_GPU(gpu);
  // Behind: set 2 over the whole view. In front (nearer the camera): the left half, no set.
  std::vector<model::MeshSurface> quads = {quad(-1, 1, -1, 1, 0), quad(-1, 0, -1, 1, 0.5f)};
  quads[0].texture_set_idx = 2;
  Scene s(gpu, std::move(quads), 8, 4);
  // The front quad first as well: depth, not drawing order, decides.
  std::vector<DisplayBlitSurface> list = s.list();
  std::swap(list[0], list[1]);
  ::testing::internal::CaptureStdout();
  run_display_blit(s.view, list, gpu);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("[blit] resolution: 8x4, surfaces: 2, duration: ", 0), 0u) << out;
  for (std::int32_t y = 0; y < 4; ++y) {
    for (std::int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(decode_display_uv(s.at(x, y)).index, x < 4 ? kNoSurfaceIndex : 2u) << x << "," << y;
  }
}

// Losing the "[blit]" line (a full disk behind standard output) loses nothing else.
TEST(DisplayBlitGpu, UnwritableLogLineDoesNotStopTheBlit) {
  ORVEL_REQUIRE_GPU(gpu);
  std::vector<model::MeshSurface> quads = {quad(-1, 1, -1, 1, 0)};
  quads[0].texture_set_idx = 3;
  Scene s(gpu, std::move(quads), 4, 4);
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ::dup2(full, 1);
  const std::uint64_t dropped = dropped_console_writes();
  run_display_blit(s.view, s.list(), gpu);
  const std::uint64_t dropped_after = dropped_console_writes();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(full);
  EXPECT_GT(dropped_after, dropped);
  EXPECT_EQ(decode_display_uv(s.at(2, 2)).index, 3u);
}

TEST(DisplayBlitGpu, PaddedRowsLandOnTheirOwnPixels) {
  ORVEL_REQUIRE_GPU(gpu);
  // 33 pixels of 8 bytes need rows padded from 264 to 512 bytes; 140 rows are read back in
  // several bands, the last one short.
  for (const auto [w, h] : {std::array<std::int32_t, 2>{33, 3}, {150, 140}}) {
    std::vector<model::MeshSurface> quads = {quad(-1, 1, -1, 1, 0)};
    quads[0].texture_set_idx = 0;
    Scene s(gpu, std::move(quads), w, h);
    run_display_blit(s.view, s.list(), gpu);
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const DecodedDisplayUv d = decode_display_uv(s.at(x, y));
        ASSERT_EQ(d.index, 0u) << w << "x" << h << ": " << x << "," << y;
        const auto [u, v] = plane_uv(x, y, w, h);
        ASSERT_NEAR(d.u, u, 1e-5f) << w << "x" << h << ": " << x << "," << y;
        ASSERT_NEAR(d.v, v, 1e-5f) << w << "x" << h << ": " << x << "," << y;
      }
    }
  }
}

TEST(DisplayBlitGpu, FirstInstanceIsTheTextureSetIndexAndUnpackableSetsShowNothing) {
  ORVEL_REQUIRE_GPU(gpu);
  // Four columns: sets 0, 1, 62 and 70 (past the packable ones).
  const std::size_t sets[] = {0, 1, 62, 70};
  std::vector<model::MeshSurface> quads;
  for (int i = 0; i < 4; ++i) {
    quads.push_back(quad(-1 + 0.5f * i, -0.5f + 0.5f * i, -1, 1, 0));
    quads.back().texture_set_idx = sets[i];
  }
  Scene s(gpu, std::move(quads), 8, 2);
  ::testing::internal::CaptureStderr();
  run_display_blit(s.view, s.list(), gpu);
  run_display_blit(s.view, s.list(), gpu);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::uint32_t want[] = {0, 1, 62, kNoSurfaceIndex};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(decode_display_uv(s.at(2 * i + 1, 1)).index, want[i]) << i;
  // Said once per panel.
  EXPECT_EQ(err,
            "[blit] texture set 71 is past the first 63 the viewport can tell apart: its surfaces "
            "show no material\n");
}

// A blit of the same camera, size and surface buffers keeps the UV buffer and draws nothing
// (a stroke, a layer edit or an undo changes none of them); any of them changed draws again.
TEST(DisplayBlitGpu, OnlyAChangedPictureIsDrawnAgain) {
  ORVEL_REQUIRE_GPU(gpu);
  std::vector<model::MeshSurface> quads = {quad(-1, 1, -1, 1, 0)};
  quads[0].texture_set_idx = 1;
  Scene s(gpu, std::move(quads), 8, 4);
  run_display_blit(s.view, s.list(), gpu);
  ASSERT_EQ(decode_display_uv(s.at(2, 2)).index, 1u);

  struct Case {
    const char* name;
    std::function<void()> change;
    bool drawn;
  };
  const Case cases[] = {
      {"nothing changed", [] {}, false},
      {"camera moved", [&] { s.view.blit_camera.position[0] += 0.25f; }, true},
      {"nothing changed after a draw", [] {}, false},
      {"another texture set", [&] { s.surfaces[0].texture_set_idx = 2; }, true},
      {"new surface buffers",
       [&] {
         if (auto guard = s.runtimes[0].gpu_buffers->write()) (**guard).reset();
         create_mesh_surface_gpu_buffers(s.surfaces[0], s.runtimes[0], gpu, false, {});
       },
       true},
      {"another size", [&] { s.view.buffer_size = {16, 4}; }, true},
      {"nothing changed at the new size", [] {}, false},
      {"targets given back while the program rests",
       [&] {
         release_while_resting({&s.view, 1});
         EXPECT_FALSE((*s.view.display_blit_pipeline.borrow_mut())->target);
       },
       false},
      {"camera moved after the targets were given back", [&] { s.view.blit_camera.position[0] -= 0.25f; }, true},
      {"another size after the targets were given back",
       [&] {
         release_while_resting({&s.view, 1});
         s.view.buffer_size = {8, 4};
       },
       true},
  };
  const DisplayUvPair mark{0xdeadbeef, 0xdeadbeef};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    if (!s.view.uv_buffer.empty()) s.view.uv_buffer[0] = mark;
    const std::uint64_t before = display_blit_draw_count();
    run_display_blit(s.view, s.list(), gpu);
    EXPECT_EQ(display_blit_draw_count() - before, c.drawn ? 1u : 0u);
    EXPECT_EQ(s.view.uv_buffer[0] == mark, !c.drawn);
    EXPECT_EQ(decode_display_uv(s.at(5, 2)).index, s.surfaces[0].texture_set_idx.value_or(99));
  }
}

// The whole pass on a context of its own: a CpuDeferred quad over the left three quarters
// and, in front of its left half, a GpuForward quad that is not drawn.
TEST(DisplayBlitGpu, ResampledMaterialOfASmallSceneEqualsTheCpuReference) {
  ORVEL_REQUIRE_GPU(shared_gpu);
  (void)shared_gpu;
  auto made = GpuResources::create_headless(8, 8);
  ASSERT_TRUE(made) << made.error();
  GpuContext context(std::optional<GpuResources>(std::move(*made)));

  EditorState editor("orv", nullptr);
  model::Domain colour;
  colour.usage = model::DomainUsage::Color;
  colour.format = model::CanvasFormat::ByteColor;
  editor.model.domains.custom = {colour};
  // A 4 x 4 layer whose texel (x, y) is (60x, 60y, 255 - 60x, 255).
  auto canvas = model::allocate_canvas(model::CanvasFormat::ByteColor, 4, 4);
  std::vector<model::Rgba8Texel> texels;
  for (std::uint8_t y = 0; y < 4; ++y) {
    for (std::uint8_t x = 0; x < 4; ++x)
      texels.push_back({std::uint8_t(60 * x), std::uint8_t(60 * y), std::uint8_t(255 - 60 * x), 255});
  }
  auto& page = std::get<model::CanvasStorage::Rgba8>(canvas->value).pages[0];
  for (std::size_t i = 0; i < texels.size(); ++i) page[i] = texels[i];
  model::CanvasLayer layer;
  layer.resolution = {4, 4};
  layer.domain_storages = {model::DomainStorage::disabled(),
                           model::DomainStorage::canvas(std::move(*canvas))};
  model::TextureSet painted;
  painted.layers = {layer};
  model::TextureSet forward;
  forward.display_mode = model::TextureSetDisplayMode::GpuForward;
  editor.model.texture_sets = {painted, forward};
  editor.model.surfaces.surfaces = {quad(-1, 0.5f, -1, 1, 0), quad(-1, -0.25f, -1, 1, 0.5f)};
  editor.model.surfaces.surfaces[0].texture_set_idx = 0;
  editor.model.surfaces.surfaces[1].texture_set_idx = 1;
  editor.surface_runtimes.resize(2);
  ASSERT_FALSE(editor.model.layout.panels.empty());
  const std::int32_t w = 16, h = 8;
  PanelViewState& view = show_plane_panel(editor, w, h);

  EXPECT_TRUE(render_display_blit(editor, context));
  ASSERT_EQ(view.material_buffer.size(), std::size_t(w * h));
  EXPECT_FALSE(view.dirty->display_blit_pending);
  EXPECT_TRUE(view.dirty->resample_rects.empty());
  EXPECT_EQ(view.dirty->upload_rects, (model::DirtyRectList{{0, 0, w, h}}));
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const DisplayPixel& p = view.material_buffer[x + w * y];
      const auto [u, v] = plane_uv(x, y, w, h);
      std::array<int, 4> want{0, 0, 0, 0};
      if (u * 2 - 1 < 0.5f) {  // on the painted quad: the opaque texel hides the checker
        const model::TexelCoord t = model::nearest_texel(u, v, 4, 4);
        const auto& texel = texels[t.x + 4 * t.y];
        want = {texel.r * 257, texel.g * 257, texel.b * 257, 65535};
      }
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(p.color[c], want[c], 1) << x << "," << y << " " << c;
    }
  }

  // Rectangles left for the frame's deferred resample ask for that frame once: a window that
  // does not draw it (minimised) is not kept awake by them.
  DisplayBlitHooks deferred;
  deferred.defer_resample = true;
  for (int round = 0; round < 2; ++round) {
    model::add_dirty_rect(view.dirty->resample_rects, {1, 1, 2, 2});
    EXPECT_TRUE(render_display_blit(editor, context, deferred)) << round;
    EXPECT_FALSE(render_display_blit(editor, context, deferred)) << round;
    EXPECT_FALSE(view.dirty->resample_rects.empty()) << "still waiting for the frame";
    resample_pending_display_material(editor);  // the frame is drawn
    EXPECT_TRUE(view.dirty->resample_rects.empty());
    EXPECT_FALSE(render_display_blit(editor, context, deferred)) << round;
  }

  // A zero render size: the pending blit is dropped without drawing; the buffers are emptied.
  view.render_size = {0, h};
  view.reset_dirty_rects();
  ::testing::internal::CaptureStdout();
  render_display_blit(editor, context);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(view.dirty->display_blit_pending);
  EXPECT_TRUE(view.uv_buffer.empty());
  EXPECT_EQ(view.buffer_size, (std::array<std::int32_t, 2>{0, h}));
}

// The frame's blit shows a panel first and makes its tool blit on a later pass that draws no
// picture: while the camera keeps moving each frame pays for one blit, not two, and once it
// rests the views are made for where it stopped.
TEST(DisplayBlitGpu, APanelIsShownBeforeItsToolBlit) {
  ORVEL_REQUIRE_GPU(shared_gpu);
  (void)shared_gpu;
  auto made = GpuResources::create_headless(8, 8);
  ASSERT_TRUE(made) << made.error();
  FrameContext frame;
  frame.gpu = std::make_shared<GpuContext>(std::optional<GpuResources>(std::move(*made)));

  EditorState editor("orv", nullptr);
  model::CanvasLayer layer;
  layer.resolution = {4, 4};
  layer.domain_storages = {model::DomainStorage::disabled()};
  editor.model.texture_sets.resize(1);
  editor.model.texture_sets[0].layers = {layer};
  editor.model.texture_sets[0].active_layer_idx = 0;
  editor.model.surfaces.surfaces = {quad(-1, 1, -1, 1, 0)};
  editor.model.surfaces.surfaces[0].texture_set_idx = 0;
  editor.model.surfaces.surfaces[0].symmetry.axis = {false, false, false};
  editor.model.surfaces.active_surface_idx = 0;
  editor.surface_runtimes.resize(1);
  ASSERT_FALSE(editor.model.layout.panels.empty());
  editor.model.layout.panels.resize(1);
  const std::int32_t w = 16, h = 8;
  PanelViewState& view = show_plane_panel(editor, w, h);

  EXPECT_TRUE(render_frame_display_blit(editor, frame));
  EXPECT_EQ(view.uv_buffer.size(), std::size_t(w * h));
  EXPECT_TRUE(view.tool_blit_targets.empty());
  EXPECT_TRUE(view.dirty->tool_blit_deferred);

  EXPECT_TRUE(render_frame_display_blit(editor, frame));
  ASSERT_EQ(view.tool_blit_targets.size(), 1u);
  ASSERT_EQ(view.tool_blit_targets[0].pixels.size(), std::size_t(w * h));
  EXPECT_NE(view.tool_blit_targets[0].pixels[std::size_t(w / 2 + w * (h / 2))].triangle, ToolBlitPixel::kNoSurface);
  EXPECT_FALSE(view.dirty->tool_blit_deferred);
  EXPECT_FALSE(view.dirty->tool_blit_pending);
  resample_pending_display_material(editor);
  EXPECT_FALSE(render_frame_display_blit(editor, frame));

  // The camera pans over two frames: each draws the picture and leaves the views as they were.
  const std::vector<ToolBlitPixel> before = view.tool_blit_targets[0].pixels;
  const auto same_pixels = [](const std::vector<ToolBlitPixel>& a, const std::vector<ToolBlitPixel>& b) {
    return std::ranges::equal(a, b, [](const ToolBlitPixel& p, const ToolBlitPixel& q) {
      return p.triangle == q.triangle && p.uv == q.uv && p.barycentric == q.barycentric;
    });
  };
  model::Camera& camera = editor.model.layout.panels[0].camera_3d.camera;
  for (int frame_index = 0; frame_index < 2; ++frame_index) {
    const std::vector<DisplayUvPair> uv_before = view.uv_buffer;
    camera.position[0] += 0.25f;
    view.reset_dirty_rects();
    EXPECT_TRUE(render_frame_display_blit(editor, frame)) << frame_index;
    EXPECT_NE(view.uv_buffer, uv_before) << frame_index;
    EXPECT_TRUE(same_pixels(view.tool_blit_targets[0].pixels, before)) << frame_index;
    EXPECT_TRUE(view.dirty->tool_blit_deferred) << frame_index;
    resample_pending_display_material(editor);
  }

  // At rest: the next pass makes the views for the camera where it stopped.
  EXPECT_TRUE(render_frame_display_blit(editor, frame));
  EXPECT_FALSE(view.dirty->tool_blit_deferred);
  EXPECT_FALSE(view.dirty->tool_blit_pending);
  const std::vector<ToolBlitView> want = testing::build_tool_blit_views(
      editor.model.surfaces.surfaces[0], camera, w, h, {Mat4::identity()}, editor.model.texture_sets[0].layers[0]);
  ASSERT_EQ(view.tool_blit_targets[0].pixels.size(), want[0].pixels.size());
  EXPECT_FALSE(same_pixels(view.tool_blit_targets[0].pixels, before));
  for (std::size_t i = 0; i < want[0].pixels.size(); ++i) {
    const ToolBlitPixel& got = view.tool_blit_targets[0].pixels[i];
    ASSERT_EQ(got.triangle, want[0].pixels[i].triangle) << i;
    if (got.triangle == ToolBlitPixel::kNoSurface) continue;
    EXPECT_NEAR(got.uv[0], want[0].pixels[i].uv[0], 1e-4f) << i;
    EXPECT_NEAR(got.uv[1], want[0].pixels[i].uv[1], 1e-4f) << i;
  }
  EXPECT_FALSE(render_frame_display_blit(editor, frame));

  // With x symmetry only the first view gets its screen canvases (a paint press's preview paints
  // there at once); the mirrored one's are left for a press whose stroke reads them. A blit while
  // a stroke runs (the panel resized under it) makes them all at once, for the stroke.
  const std::size_t domains = editor.model.domains.domain_count();
  editor.model.surfaces.surfaces[0].symmetry.axis = {true, false, false};
  for (int pass = 0; pass < 2; ++pass) {
    view.dirty->display_blit_pending = pass == 0;
    render_frame_display_blit(editor, frame);
  }
  ASSERT_EQ(view.tool_blit_targets.size(), 2u);
  EXPECT_EQ(view.tool_blit_targets[0].canvases.size(), domains);
  EXPECT_TRUE(view.tool_blit_targets[1].canvases.empty());
  editor.modal->record.emplace<ToolInteraction>();
  editor.modal->state = InteractionModal::kStroke;
  view.dirty->display_blit_pending = true;
  render_frame_display_blit(editor, frame);
  EXPECT_EQ(view.tool_blit_targets[1].canvases.size(), domains);
}

// The first frame with a device holds the layer sizes to the device's texture side.
TEST(DisplayBlitGpu, TheFirstFrameWithADeviceSetsTheLayerSideLimit) {
  ORVEL_REQUIRE_GPU(shared_gpu);
  (void)shared_gpu;
  auto made = GpuResources::create_headless(8, 8);
  ASSERT_TRUE(made) << made.error();
  const std::uint32_t side = made->limits().maxTextureDimension2D;
  FrameContext frame;
  frame.gpu = std::make_shared<GpuContext>(std::optional<GpuResources>(std::move(*made)));
  EditorState editor("orv", nullptr);
  EXPECT_FALSE(editor.max_texture_side);
  pump_document_controller(editor, Duration{}, frame, {});
  EXPECT_EQ(editor.max_texture_side, std::optional<std::uint32_t>(side));
}

}  // namespace
}  // namespace orvel
