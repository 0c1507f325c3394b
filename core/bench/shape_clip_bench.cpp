// The shape clip tool's per-sample preview over a whole panel (a rectangle covering its middle
// half, on the plane seen edge to edge) by panel size and pool threads, and the commit's
// outline culling of a grid of triangles, of which a small shape keeps few.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <memory>
#include <vector>

#include "../tests/tool_blit_test_support.h"
#include "core/model/canvas_storage.h"
#include "core/model/expand_geometry.h"
#include "core/state/tool/preview_tools.h"
#include "product/product.h"

namespace orvel {
namespace {

// The product must be set before any benchmark runs. A namespace-scope initializer runs ahead of
// main, and the bool only gives the call something to initialize.
const bool product_set = [] {
  set_product(orvel_product());
  return true;
}();

// args: panel width, panel height, pool threads.
void BM_ShapeClipPreview(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  // The cap on TBB threads holds while this object lives, so it covers the setup and the timed
  // loop and is lifted before the next row sets its own.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(2)));
  model::LiveMeshSurface plane;
  plane.record = testing::tool_blit_plane();
  plane.record.symmetry.axis = {false, false, false};
  model::compute_expand_geometry(plane, {}, false);
  model::CanvasLayer layer;
  layer.resolution = {2048, 2048};
  model::DomainContainer domains;
  domains.custom.resize(1);
  domains.custom[0].stochastic_dithering = false;
  domains.custom[0].paint_color.borrow_mut()->primary.value.rgba = {0.2f, 0.6f, 0.3f, 1.0f};

  PanelViewState panel;
  panel.render_size = {w, h};
  panel.blit_camera = testing::tool_blit_plane_camera(2.0f);
  panel.tool_blit_targets =
      testing::build_tool_blit_views(plane.record, panel.blit_camera, w, h, {Mat4::identity()}, layer);
  panel.tool_blit_targets[0].canvases.resize(2);
  panel.tool_blit_targets[0].canvases[1] = *model::allocate_canvas(model::CanvasFormat::ByteColor, w, h);

  auto env = std::make_shared<ToolEnvironment>();
  env->flow = 1.0f;
  ToolContext context;
  context.paint_domains = {{nullptr, 1, 0, 0}};
  context.environment = std::move(env);
  // The context keeps plain pointers to the panel, plane and domains declared above, so these must
  // outlive the last draw. All of it is built once, outside the timing.
  context.panel = &panel;
  context.surface = &plane.record;
  context.surface_runtime = &plane.runtime;
  context.domains = &domains;
  context.layer_resolution = {2048, 2048};

  ShapeClipTool tool;
  tool.shape.shape.value = ViewportShapeKind::Rectangle;
  // Corners at a quarter and three quarters of each side: a 1024 x 768 panel gives (256, 192) to
  // (768, 576), which is a quarter of its pixels.
  tool.shape.start = model::Vec2f{w * 0.25f, h * 0.25f};
  tool.shape.end = model::Vec2f{w * 0.75f, h * 0.75f};
  for (auto _ : state) draw_shape_clip_preview(tool, context, 0);
  // The rate counts the whole panel, not just the rectangle's quarter of it. The product is taken
  // in double, so many iterations cannot overflow the 32-bit sides.
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(w) * h * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is used because the pool's workers do not show in the main thread's CPU time. The two
// 1920 x 1080 rows differ only in threads and so show the scaling.
BENCHMARK(BM_ShapeClipPreview)
    ->Args({1024, 768, 1})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 4})
    ->Args({2560, 1440, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// args: grid side in quads (2 triangles each).
void BM_ShapeClipCulling(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> candidates;
  // Triangles share no vertices: each quad adds six positions, and triangle t owns positions 3t to
  // 3t + 2.
  positions.reserve(6 * std::size_t{side} * side);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      // The grid spans -1 to 1 on both axes, so with the identity matrix below the positions serve
      // as clip coordinates. At side 256 the first quad runs from -1 to -0.9921875.
      const float x0 = -1.0f + 2.0f * x / side, x1 = -1.0f + 2.0f * (x + 1) / side;
      const float y0 = -1.0f + 2.0f * y / side, y1 = -1.0f + 2.0f * (y + 1) / side;
      for (const Vec3& p : {Vec3{x0, y0, 0}, Vec3{x1, y0, 0}, Vec3{x1, y1, 0}, Vec3{x0, y0, 0}, Vec3{x1, y1, 0},
                            Vec3{x0, y1, 0}}) {
        positions.push_back(p);
      }
      // The size is read before the push, so the list becomes 0, 1, 2 and so on, and quad q gets
      // triangles 2q and 2q + 1.
      candidates.push_back(static_cast<std::uint32_t>(candidates.size()));
      candidates.push_back(static_cast<std::uint32_t>(candidates.size()));
    }
  }
  // A 40-pixel square near the middle of the 1025-pixel view. At side 256 a quad is about 4 pixels
  // wide, so the square spans roughly 10 x 10 of the 65536 quads; at side 1024 it is about 40 x
  // 40.
  const std::vector<model::Vec2f> square{{500, 500}, {540, 500}, {540, 540}, {500, 540}};
  std::size_t kept = 0;
  for (auto _ : state) {
    const std::vector<std::uint32_t> out =
        cull_triangles_to_outline(candidates, positions, Mat4::identity(), {1025, 1025}, square);
    kept = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(candidates.size()) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShapeClipCulling)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel
