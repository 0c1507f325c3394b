// The fill tool on a 2048 x 2048 layer (ByteColor and FloatColor targets): one sample that
// fills a whole connected component of N grid triangles, by N and pool threads; counters give
// triangles and texels per second. The per-sample work (picks, element, visited set, expanded
// triangles) is timed with the painting. BM_FillLayer does the same on a 4096 x 4096 ByteColor
// layer, with one thread or the whole pool (threads 0), for the pool's gain on few large
// triangles and on many small ones. What is timed per texel of the component's triangles: its
// surface point, the tool's influence there, and the tool's default blend of the default
// colour at the default flow into each canvas, without dithering.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cstring>
#include <initializer_list>
#include <memory>

#include "core/model/canvas_storage.h"
#include "core/model/expand_geometry.h"
#include "core/model/plane_grid.h"
#include "core/state/tool/fill_tool.h"
#include "core/state/tool/tool_state.h"
#include "product/product.h"

namespace orvel {
namespace {

constexpr std::int32_t kSide = 2048;
constexpr std::int32_t kLargeSide = 4096;

const bool product_set = [] {
  set_product(orvel_product());
  return true;
}();

model::CanvasStorage touched_canvas(model::CanvasFormat format, std::int32_t side = kSide) {
  model::CanvasStorage c = *model::allocate_canvas(format, side, side);
  std::visit(
      [](auto& data) {
        for (auto& page : data.pages) std::memset(static_cast<void*>(page.data()), 0x20, page.size() * sizeof(page[0]));
      },
      c.value);
  return c;
}

// A grid of quads x quads quads as one connected component, seen by a one-pixel panel whose
// pixel lies on it, and a context that fills it into touched side x side canvases of the given
// formats. Built in place: the context points into it.
struct FillScene {
  model::LiveMeshSurface surface;
  PanelViewState panel;
  std::vector<model::CanvasStorage> canvases;
  model::DomainContainer domains;
  ToolContext context;

  FillScene(std::uint32_t quads, std::int32_t side, std::initializer_list<model::CanvasFormat> formats) {
    surface.record.source_mesh = model::generate_plane_grid_mesh(quads + 1, quads + 1, 1.0f);
    surface.record.source_triangle_states.assign(triangles(), {1, 1});
    surface.record.symmetry.axis = {false, false, false};
    model::compute_expand_geometry(surface, {}, false);

    panel.render_size = {1, 1};
    ToolBlitView view = ToolBlitView::fresh(1, 1);
    view.pixels.push_back(ToolBlitPixel{{0.3f, 0.3f}, {0.5f, 0.5f}, 0});
    panel.tool_blit_targets.push_back(view);

    canvases.reserve(formats.size());
    for (model::CanvasFormat f : formats) canvases.push_back(touched_canvas(f, side));
    for (std::size_t i = 0; i < canvases.size(); ++i)
      context.paint_domains.push_back({&canvases[i], i + 1, 0, 0});
    context.environment = std::make_shared<ToolEnvironment>();
    context.panel = &panel;
    context.surface = &surface.record;
    context.surface_runtime = &surface.runtime;
    context.domains = &domains;
    context.layer_resolution = {static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side)};
  }
  FillScene(const FillScene&) = delete;
  FillScene& operator=(const FillScene&) = delete;

  std::size_t triangles() const { return surface.record.source_mesh.triangle_count(); }

  // One fill sample over the whole component per iteration.
  void run(benchmark::State& state) {
    FillTool tool;
    tool.element.value = MeshTopologyElement::ConnectedComponent;
    for (auto _ : state) {
      tool.visited.clear();
      fill_step(tool, context, 0.5f, 0.5f);
      benchmark::ClobberMemory();
    }
  }
};

void BM_FillComponent(benchmark::State& state) {
  const auto quads = static_cast<std::uint32_t>(state.range(0));
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(1)));
  FillScene scene(quads, kSide, {model::CanvasFormat::ByteColor, model::CanvasFormat::FloatColor});
  scene.run(state);
  state.counters["triangles/s"] = benchmark::Counter(
      static_cast<double>(scene.triangles()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["texels/s"] = benchmark::Counter(double{kSide} * kSide * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillComponent)
    ->ArgsProduct({{8, 64, 256}, {1, 4}})
    ->ArgNames({"quads", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FillLayer(benchmark::State& state) {
  const auto quads = static_cast<std::uint32_t>(state.range(0));
  const auto wanted = static_cast<std::size_t>(state.range(1));
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              wanted ? wanted : static_cast<std::size_t>(tbb::info::default_concurrency()));
  FillScene scene(quads, kLargeSide, {model::CanvasFormat::ByteColor});
  scene.run(state);
  state.counters["texels/s"] = benchmark::Counter(double{kLargeSide} * kLargeSide * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillLayer)
    ->ArgsProduct({{1, 64}, {1, 0}})
    ->ArgNames({"quads", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace orvel
