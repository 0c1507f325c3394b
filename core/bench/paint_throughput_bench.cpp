// Paint brush throughput on 4096 x 4096 layers: one dab's texel pass (process_raster_cache_job)
// by dab radius, mirror count, raster cache and pool threads, against single-thread memcpy;
// and the main thread's time per pointer sample of a stroke in both display modes.
//
// Goals: a 200-px dab on a ByteColor layer costs the main thread under 1 ms per sample, and
// the kernel's bandwidth (bytes read and written per painted texel) reaches at least 25% of
// memcpy's.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "../tests/tool_blit_test_support.h"
#include "core/model/canvas_storage.h"
#include "core/model/expand_geometry.h"
#include "core/model/texture_set_runtime.h"
#include "core/state/tool/paint_brush.h"
#include "core/state/tool/pending_paint.h"
#include "product/product.h"

namespace orvel {
namespace {

constexpr std::int32_t kSide = 4096;
constexpr float kWorldPerTexel = 2.0f / kSide;  // the plane is 2 units wide

const bool product_set = [] {
  set_product(orvel_product());
  return true;
}();

const model::LiveMeshSurface& plane() {
  static const model::LiveMeshSurface* s = [] {
    auto* live = new model::LiveMeshSurface();
    live->record = testing::tool_blit_plane();
    live->record.symmetry.axis = {false, false, false};
    model::compute_expand_geometry(*live, {}, false);
    return live;
  }();
  return *s;
}

// Every page written once, so that first-touch page faults stay out of the timings.
model::CanvasStorage touched_canvas(model::CanvasFormat format) {
  model::CanvasStorage c = *model::allocate_canvas(format, kSide, kSide);
  std::visit(
      [](auto& data) {
        for (auto& page : data.pages) std::memset(static_cast<void*>(page.data()), 0x20, page.size() * sizeof(page[0]));
      },
      c.value);
  return c;
}

model::CanvasStorage& layer_canvas(model::CanvasFormat format) {
  static model::CanvasStorage bytes = touched_canvas(model::CanvasFormat::ByteColor);
  static model::CanvasStorage floats = touched_canvas(model::CanvasFormat::FloatColor);
  return format == model::CanvasFormat::ByteColor ? bytes : floats;
}

std::size_t texel_bytes(model::CanvasFormat format) { return format == model::CanvasFormat::ByteColor ? 4 : 16; }

// Single-thread memcpy over a buffer as large as the ByteColor layer, GB/s.
double memcpy_gbps() {
  static const double gbps = [] {
    const std::size_t n = std::size_t{kSide} * kSide * 4;
    std::vector<char> a(n, 1), b(n, 2);
    std::memcpy(b.data(), a.data(), n);
    const auto start = std::chrono::steady_clock::now();
    constexpr int kRounds = 8;
    for (int i = 0; i < kRounds; ++i) {
      std::memcpy(i % 2 ? a.data() : b.data(), i % 2 ? b.data() : a.data(), n);
      benchmark::DoNotOptimize(a.data());
      benchmark::DoNotOptimize(b.data());
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each byte is read once and written once, as the kernel's bytes are counted.
    return 2.0 * n * kRounds / s / 1e9;
  }();
  return gbps;
}

std::shared_ptr<BrushPass> make_pass(model::CanvasFormat format, bool cache) {
  auto pass = std::make_shared<BrushPass>();
  pass->geometry = StrokeGeometry::of(plane().record, &plane().runtime);
  pass->targets = {{&layer_canvas(format), 1, 0, 0}};
  pass->dithering = {0};
  pass->falloff.hardness.value = 0.5f;
  pass->environment = std::make_shared<ToolEnvironment>();
  pass->cache = std::make_shared<RasterCache>(model::UVec2{kSide, kSide}, cache);
  return pass;
}

// args: format (0 ByteColor, 1 FloatColor), radius in texels, mirrors (1 or 4), cache, threads
// (0: all the pool has).
void BM_ProcessRasterCacheJob(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? model::CanvasFormat::ByteColor : model::CanvasFormat::FloatColor;
  const float radius_px = static_cast<float>(state.range(1));
  const int mirrors = static_cast<int>(state.range(2));
  const bool cache = state.range(3) != 0;
  const int threads = state.range(4) == 0 ? tbb::info::default_concurrency() : static_cast<int>(state.range(4));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const auto pass = make_pass(format, cache);

  // Dabs along a diagonal; with 4 mirrors each is also painted at its three mirror images.
  std::vector<PaintStrokeJob> jobs;
  const float radius = radius_px * kWorldPerTexel;
  for (int i = 0; i < 64; ++i) {
    const float t = -0.8f + 1.6f * static_cast<float>(i) / 63.0f;
    for (int m = 0; m < mirrors; ++m) {
      PaintStrokeJob job;
      job.dab.anchor_kind = BrushDab::kNoAnchor;
      job.dab.centre = {m & 1 ? -t : t, m & 2 ? t * 0.5f : -t * 0.5f, 0};
      job.dab.radius = radius;
      job.dab.flow = 0.05f;  // faint, so that texels keep changing
      job.dab.colours = {{0.7f, 0.3f, 0.2f, 1.0f}};
      job.dab.mirror = static_cast<std::uint32_t>(m);
      job.triangles = pass->geometry->triangles_near(job.dab.centre, radius);
      jobs.push_back(std::move(job));
    }
  }
  for (const auto& job : jobs) process_raster_cache_job(job, *pass, {});  // fills the cache once
  std::size_t next = 0;
  std::int64_t dabs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int m = 0; m < mirrors; ++m) {
      process_raster_cache_job(jobs[next], *pass, {});
      next = (next + 1) % jobs.size();
    }
    dabs += mirrors;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double texels = static_cast<double>(dabs) * std::numbers::pi * radius_px * radius_px;
  state.counters["dabs/s"] = benchmark::Counter(static_cast<double>(dabs), benchmark::Counter::kIsRate);
  state.counters["Mtexel/s"] = benchmark::Counter(texels / 1e6, benchmark::Counter::kIsRate);
  // Read and written once per painted texel.
  state.counters["kernel_GB/s"] =
      benchmark::Counter(texels * 2.0 * static_cast<double>(texel_bytes(format)) / 1e9, benchmark::Counter::kIsRate);
  state.counters["memcpy_GB/s"] = memcpy_gbps();
  // The goal's ratio, taken in this run: kernel bandwidth over single-thread memcpy.
  state.counters["vs_memcpy"] =
      seconds > 0 ? texels * 2.0 * static_cast<double>(texel_bytes(format)) / 1e9 / seconds / memcpy_gbps() : 0.0;
  state.counters["threads"] = threads;
}

void kernel_args(benchmark::internal::Benchmark* b) {
  for (int format : {0, 1})
    for (int radius : {4, 32, 200})
      for (int mirrors : {1, 4})
        for (int cache : {1, 0})
          for (int threads : {1, 4, 0}) b->Args({format, radius, mirrors, cache, threads});
}
BENCHMARK(BM_ProcessRasterCacheJob)->Apply(kernel_args)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Main-thread time per pointer sample of a stroke with a 200-px dab on the ByteColor layer.
// args: display mode (0 CpuDeferred, 1 GpuForward); 1 to count the worker's painting of the
// sample too (the step then waits for it), 0 to drain it outside the timing, as the time
// between pen samples does.
void BM_PaintBrushStrokeStep(benchmark::State& state) {
  const auto mode = static_cast<model::TextureSetDisplayMode>(state.range(0));
  const bool with_painting = state.range(1) != 0;
  constexpr std::int32_t kPanel = 512;
  model::CanvasStorage& canvas = layer_canvas(model::CanvasFormat::ByteColor);
  model::DomainContainer domains;
  domains.custom.resize(1);
  domains.custom[0].stochastic_dithering = false;
  domains.custom[0].paint_color.borrow_mut()->primary.value.rgba = {0.2f, 0.6f, 0.3f, 1.0f};
  model::TextureSet set;
  set.display_mode = mode;
  model::CanvasLayer layer;
  layer.resolution = {kSide, kSide};
  model::TextureSetRuntime runtime;
  runtime.display_resolution = {2048, 2048};
  **runtime.display_tile_dirty->write() = BitVec(256);

  PanelViewState panel;
  panel.render_size = {kPanel, kPanel};
  panel.blit_camera = testing::tool_blit_plane_camera(2.0f);
  panel.tool_blit_targets = testing::build_tool_blit_views(plane().record, panel.blit_camera, kPanel, kPanel,
                                                           {Mat4::identity()}, layer);
  panel.tool_blit_targets[0].canvases.resize(2);
  panel.tool_blit_targets[0].canvases[1] = *model::allocate_canvas(model::CanvasFormat::ByteColor, kPanel, kPanel);

  auto env = std::make_shared<ToolEnvironment>();
  env->radius = {200 * kWorldPerTexel, 0, 0};
  env->flow = 0.3f;
  ToolContext context;
  context.paint_domains = {{&canvas, 1, 0, 0}};
  context.environment = env;
  context.panel = &panel;
  context.surface = &plane().record;
  context.surface_runtime = &plane().runtime;
  context.domains = &domains;
  context.texture_set = &set;
  context.texture_set_runtime = &runtime;
  context.layer_resolution = {kSide, kSide};

  ToolState tool_state = make_tool_state(ToolVariant::PaintBrush);
  BrushSettings& brush = tool_state.get<ToolVariant::PaintBrush>();
  ToolSample sample;
  sample.pressure = 1.0f;
  auto at = [&](int i) {
    // Back and forth across the panel's middle, five pixels per sample: about one dab each.
    const int k = i % 120;
    sample.x = static_cast<float>(k < 60 ? 100 + 5 * k : 400 - 5 * (k - 60));
    sample.y = 256;
  };
  sample.phase = PointerPhase::Down;
  at(0);
  (void)update_paint_brush_tool(brush, context, sample);
  sample.phase = PointerPhase::Drag;
  for (int i = 1; i < 121; ++i) {  // the history tiles of the path are saved once, here
    at(i);
    paint_brush_stroke_step(brush, context, sample);
  }
  int i = 0;
  pending_layer_paint().wait_idle();
  for (auto _ : state) {
    at(i++);
    paint_brush_stroke_step(brush, context, sample);
    if (with_painting) {
      pending_layer_paint().wait_idle();
    } else {
      state.PauseTiming();
      pending_layer_paint().wait_idle();
      state.ResumeTiming();
    }
  }
  sample.phase = PointerPhase::Up;
  (void)update_paint_brush_tool(brush, context, sample);  // joins the worker, outside the timing
  state.counters["samples"] = static_cast<double>(i);
}
BENCHMARK(BM_PaintBrushStrokeStep)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(memcpy_gbps());
  state.counters["memcpy_GB/s"] = memcpy_gbps();
}
BENCHMARK(BM_Memcpy)->Iterations(1);

}  // namespace
}  // namespace orvel
