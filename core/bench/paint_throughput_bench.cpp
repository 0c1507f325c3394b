// Paint brush throughput on 4096 x 4096 layers: one dab's texel pass (process_raster_cache_job)
// by dab radius, mirror count, raster cache and pool threads, against single-thread memcpy;
// the main thread's time per pointer sample of a stroke in both display modes, and what a
// press adds to make the panel's screen canvases.
//
// Goals: a 200-px dab on a ByteColor layer costs the main thread under 1 ms per sample, and
// the kernel's bandwidth (bytes read and written per painted texel) reaches at least 25% of
// memcpy's.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <thread>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "../tests/tool_blit_test_support.h"
#include "core/model/canvas_storage.h"
#include "core/model/expand_geometry.h"
#include "core/model/texture_set_runtime.h"
#include "core/state/tool/paint_brush.h"
#include "core/state/tool/screen_brushes.h"
#include "core/state/tool/pending_paint.h"
#include "core/state/viewport/tool_blit.h"
#include "core/state/viewport/viewport_sync.h"
#include "core/state/editor_state.h"
#include "../tests/viewport_scene_support.h"
#include "product/product.h"

#ifdef ORVEL_HAVE_LIBMYPAINT
extern "C" {
#include <mypaint-fixed-tiled-surface.h>
// From the OpenMP runtime libmypaint links: its tile work runs on one thread here.
void omp_set_num_threads(int);
}
#endif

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

// Stands in for the device: texture writes are dropped, so the frame's main-thread time is the
// tile resolve and the decisions, not the device's copy.
class NullViewportGpu final : public ViewportGpu {
 public:
  bool has_renderer() const override { return true; }
  void create_renderer() override {}
  void drop_renderer() override {}
  void refresh_surface(const model::MeshSurface&, model::SurfaceRuntime&, std::span<const model::TextureSet>) override {}
  std::unique_ptr<EnvironmentGpu> create_environment(const EnvironmentMap&) override { return nullptr; }
  void record_ibl_passes(const EnvironmentMap&) override {}
  std::unique_ptr<TextureSetTextures> create_texture_set_textures(TextureSetTexturesKind, std::uint32_t w,
                                                                  std::uint32_t h, bool material) override {
    auto t = std::make_unique<TextureSetTextures>();
    t->width = w;
    t->height = h;
    t->has_material = material;
    return t;
  }
  void write_texture_set(TextureSetTextures&, bool, const TexelRect& rect, std::span<const std::byte>) override {
    tiles_written += rect.width > 0 && rect.height > 0 ? 1 : 0;
  }
  std::unique_ptr<ViewportGbufferGpu> create_gbuffer(std::uint32_t, std::uint32_t) override { return nullptr; }
  void write_gbuffer(ViewportGbufferGpu&, bool, const TexelRect&, std::span<const std::byte>) override {}
  std::int64_t tiles_written = 0;
};

// The whole stroke path as the program runs it, one frame per iteration: a pointer sample
// (its dabs queued to the stroke's worker, the undo record's tiles saved), then the frame's
// preparation, which uploads the display tiles the worker has finished (resolved on the CPU).
// The loop runs at 120 frames a second and never waits for the worker; the time is the main
// thread's wall time per frame, the pause between frames left out (the goal: under 2 ms). 4096 x 4096 layer on the default
// (dithered) 8-bit colour domain, shown on the GPU at 2048 x 2048. args: radius in texels.
void BM_PaintBrushStrokeFrame(benchmark::State& state) {
  const float radius_px = static_cast<float>(state.range(0));
  constexpr std::int32_t kPanel = 512;
  model::Domain colour;
  colour.usage = model::DomainUsage::Color;
  colour.paint_color.borrow_mut()->primary.value.rgba = {0.2f, 0.6f, 0.3f, 1.0f};
  model::CanvasLayer layer;
  layer.resolution = {kSide, kSide};
  layer.domain_storages = {model::DomainStorage::disabled(),
                           model::DomainStorage::canvas(touched_canvas(model::CanvasFormat::ByteColor))};
  EditorState editor = testing::one_layer_viewport_scene({colour}, std::move(layer));
  model::CanvasStorage& canvas = *editor.model.texture_sets[0].layers[0].domain_storages[1].canvas_storage();
  NullViewportGpu gpu;
  // The preparation's progress lines would bury the report: hidden while it runs.
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  sync_viewport_gpu_resources(editor, gpu);  // makes the display and uploads every tile

  PanelViewState panel;
  panel.render_size = {kPanel, kPanel};
  panel.blit_camera = testing::tool_blit_plane_camera(2.0f);
  panel.tool_blit_targets = testing::build_tool_blit_views(plane().record, panel.blit_camera, kPanel, kPanel,
                                                           {Mat4::identity()}, editor.model.texture_sets[0].layers[0]);
  auto env = std::make_shared<ToolEnvironment>();
  env->radius = {radius_px * kWorldPerTexel, 0, 0};
  env->flow = 0.3f;
  ToolContext context;
  context.paint_domains = {{&canvas, 1, 0, 0}};
  context.environment = env;
  context.panel = &panel;
  context.surface = &plane().record;
  context.surface_runtime = &plane().runtime;
  context.domains = &editor.model.domains;
  context.texture_set = &editor.model.texture_sets[0];
  context.texture_set_runtime = &editor.texture_set_runtimes[0];
  context.layer_resolution = {kSide, kSide};

  ToolState tool_state = make_tool_state(ToolVariant::PaintBrush);
  BrushSettings& brush = tool_state.get<ToolVariant::PaintBrush>();
  ToolSample sample;
  sample.pressure = 1.0f;
  auto at = [&](int i) {
    // Back and forth across the panel's middle, five pixels per sample.
    const int k = i % 120;
    sample.x = static_cast<float>(k < 60 ? 100 + 5 * k : 400 - 5 * (k - 60));
    sample.y = 256;
  };
  sample.phase = PointerPhase::Down;
  at(0);
  (void)update_paint_brush_tool(brush, context, sample);
  sample.phase = PointerPhase::Drag;
  int i = 1;
  const std::int64_t written_before = gpu.tiles_written;
  for (auto _ : state) {
    at(i++);
    paint_brush_stroke_step(brush, context, sample);
    sync_viewport_gpu_resources(editor, gpu);
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(8333));
    state.ResumeTiming();
  }
  const std::int64_t written = gpu.tiles_written - written_before;
  sample.phase = PointerPhase::Up;
  (void)update_paint_brush_tool(brush, context, sample);  // joins the worker, outside the timing
  sync_viewport_gpu_resources(editor, gpu);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
  state.counters["tiles/frame"] = static_cast<double>(written) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_PaintBrushStrokeFrame)->Arg(100)->Arg(400)->Iterations(240)->Unit(benchmark::kMicrosecond);

// One smudge or smooth dab of radius 400 texels on the 4096 x 4096 ByteColor layer, seen
// straight on by a 1024 x 1024 panel (a texel is a quarter pixel), on one thread against the
// pool. args: 0 smudge, 1 smooth; threads (0: all the pool has).
void BM_ScreenBrushDab(benchmark::State& state) {
  const bool smooth = state.range(0) != 0;
  const int threads = state.range(1) == 0 ? tbb::info::default_concurrency() : static_cast<int>(state.range(1));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  constexpr std::int32_t kPanel = 1024;
  constexpr float kRadius = 400;
  model::CanvasStorage& layer = layer_canvas(model::CanvasFormat::ByteColor);
  ToolBlitView view = ToolBlitView::fresh(kPanel, kPanel);
  view.canvases.push_back(*model::allocate_canvas(model::CanvasFormat::FloatColor, kPanel, kPanel));
  for (std::int32_t y = 0; y < kPanel; ++y)
    for (std::int32_t x = 0; x < kPanel; ++x)
      write_texel(std::get<1>(view.canvases[0].value), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                  {static_cast<float>(x) / kPanel, static_cast<float>(y) / kPanel, 0.5f, 1.0f});
  ToolBlitPixel px;
  px.triangle = 0;
  view.pixels.assign(std::size_t{kPanel} * kPanel, px);
  const std::vector<ScreenBrushTarget> targets{{&layer, 0}};
  BrushFalloff falloff;
  falloff.shape = FalloffShape::Smooth;
  falloff.hardness = 0.5f;
  ScreenBrushContext context;
  context.view = &view;
  context.targets = targets;
  context.surface = &plane().record;
  context.layer_resolution = {kSide, kSide};
  context.panel_size = {kPanel, kPanel};
  context.falloff = &falloff;
  DabShape shape;
  shape.radius = kRadius * kWorldPerTexel;
  shape.flow = 0.05f;  // faint, so that texels keep changing
  const DabKernel dab = *prepare_dab_kernel(shape);
  const std::uint32_t triangles[] = {0, 1};
  const PixelRect rect{412, 412, 200, 200};
  const BrushJitter jitter;
  for (auto _ : state) {
    if (smooth) {
      smooth_dab(context, dab, 2, triangles, rect);
    } else {
      smudge_dab(context, dab, model::Vec3f{-4 * kWorldPerTexel, 0, 0}, jitter, triangles, rect);
    }
  }
  const double texels = std::numbers::pi * kRadius * kRadius;
  state.counters["Mtexel/s"] = benchmark::Counter(texels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = threads;
}
BENCHMARK(BM_ScreenBrushDab)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a press adds when its stroke reads screen canvases the display's blit left out: making
// them for a full-HD panel, a mask and a colour domain read from the 4096 x 4096 ByteColor
// layer. arg: views made, 1 (the first view's, which the display's blit does make) or 2 (with x
// symmetry, as wet paint reads them; the display's blit leaves the second out). The plane fills
// the panel, so every pixel is read and written: the most a press can take.
void BM_PressMakesScreenCanvases(benchmark::State& state) {
  constexpr std::int32_t kWidth = 1920, kHeight = 1080;
  EditorState editor("orv", nullptr);
  editor.model.domains.custom.resize(1);
  editor.model.domains.custom[0].format = model::CanvasFormat::ByteColor;
  model::MeshSurface surface = testing::tool_blit_plane();
  surface.texture_set_idx = 0;
  model::CanvasLayer layer;
  layer.resolution = {kSide, kSide};
  layer.domain_storages = {model::DomainStorage::disabled(),
                           model::DomainStorage::canvas(model::CanvasStorage(layer_canvas(model::CanvasFormat::ByteColor)))};
  PanelViewState panel;
  panel.tool_blit_targets = testing::build_tool_blit_views(surface, testing::tool_blit_plane_camera(2.0f), kWidth,
                                                           kHeight, surface.symmetry.mirror_transforms(), layer);
  editor.model.texture_sets.resize(1);
  editor.model.texture_sets[0].layers.push_back(std::move(layer));
  editor.model.texture_sets[0].active_layer_idx = 0;
  editor.model.surfaces.surfaces.push_back(std::move(surface));
  editor.model.surfaces.active_surface_idx = 0;
  editor.surface_runtimes.resize(1);
  const auto views = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (ToolBlitView& view : panel.tool_blit_targets) view.canvases.clear();
    if (!fill_missing_screen_canvases(panel, model::ViewportSceneContent::Scene3d, editor, views))
      state.SkipWithError("no canvases made");
  }
}
BENCHMARK(BM_PressMakesScreenCanvases)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One soft round dab side by side with libmypaint (its fixed tiled surface, the brush engine
// other painting programs embed), on one thread, at radius 20, 100 and 400 texels, and a
// memcpy of the texels the dab touches as the floor. Ours paints the plane's 4096 x 4096
// ByteColor layer through the texel pass (the plane's UV-subdivided triangles from the raster
// cache, per texel its corner weights read, the 3D distance to the dab centre, smooth falloff
// of hardness 0.5, Mix blend on floats, 8-bit texels written dithered or not); libmypaint paints
// its 4096 x 4096 surface of 16-bit premultiplied RGBA tiles (2D distance, its own hardness
// 0.5 falloff, normal blend). Both at flow (opacity) 0.05 with dabs walking a diagonal.
// Mtexel/s counts the dab's disc, pi r^2.
std::vector<std::array<float, 2>> dab_path(float radius_px) {
  std::vector<std::array<float, 2>> path;
  for (int i = 0; i < 64; ++i) {
    const float t = -0.8f + 1.6f * static_cast<float>(i) / 63.0f;
    const float margin = radius_px * kWorldPerTexel;
    path.push_back({std::clamp(t, -1.0f + margin, 1.0f - margin), std::clamp(-0.5f * t, -1.0f + margin, 1.0f - margin)});
  }
  return path;
}

// The CPU time every thread of the process has had so far, in seconds.
double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void report_dab_rate(benchmark::State& state, float radius_px) {
  const double texels = std::numbers::pi * radius_px * radius_px;
  state.counters["Mtexel/s"] = benchmark::Counter(texels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The sheet's height over (x, y): a saddle, so that no two of its triangles share a plane.
float sheet_height(float x, float y) { return 0.25f * (x * x - y * y); }

// A curved sheet over the plane's square, n x n quads of two triangles each, its UVs the
// plane's: the whole layer, each triangle with its own plane and texel mapping, as on a model.
const model::LiveMeshSurface& curved_sheet(int n) {
  static std::map<int, const model::LiveMeshSurface*> made;
  const model::LiveMeshSurface*& s = made[n];
  if (s) return *s;
  auto* live = new model::LiveMeshSurface();
  std::vector<model::Vec3f> positions;
  std::vector<std::uint32_t> indices;
  std::vector<model::Vec2f> uvs;
  const auto side = static_cast<std::uint32_t>(n + 1);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float x = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(n);
      const float y = -1.0f + 2.0f * static_cast<float>(j) / static_cast<float>(n);
      positions.push_back({x, y, sheet_height(x, y)});
    }
  auto uv_of = [&](std::uint32_t v) {
    return model::Vec2f{static_cast<float>(v % side) / static_cast<float>(n),
                        static_cast<float>(v / side) / static_cast<float>(n)};
  };
  for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(n); ++j)
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
      const std::uint32_t a = j * side + i, b = a + 1, c = a + side + 1, d = a + side;
      for (std::uint32_t v : {a, b, c, a, c, d}) {
        indices.push_back(v);
        uvs.push_back(uv_of(v));
      }
    }
  live->record.source_mesh.positions = model::SharedArray<model::Vec3f>(std::move(positions));
  live->record.source_mesh.indices = model::SharedArray<std::uint32_t>(std::move(indices));
  live->record.source_mesh.uvs = model::SharedArray<model::Vec2f>(std::move(uvs));
  live->record.source_triangle_states.assign(std::size_t(2) * n * n, {1, 1});
  live->record.symmetry.axis = {false, false, false};
  model::compute_expand_geometry(*live, {}, false);
  s = live;
  return *s;
}

// Our dabs at radius_px on `threads` pool threads, dithered or not, on `surface` (the plane
// when none) whose height over the plane is `height`.
void run_our_dabs(benchmark::State& state, float radius_px, bool dithered, int threads,
                  const model::LiveMeshSurface* surface = nullptr, float (*height)(float, float) = nullptr) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const auto pass = make_pass(model::CanvasFormat::ByteColor, true);
  if (surface) pass->geometry = StrokeGeometry::of(surface->record, &surface->runtime);
  pass->dithering = {static_cast<std::uint8_t>(dithered)};
  std::vector<PaintStrokeJob> jobs;
  for (const auto& [x, y] : dab_path(radius_px)) {
    PaintStrokeJob job;
    job.dab.anchor_kind = BrushDab::kNoAnchor;
    job.dab.centre = {x, y, height ? height(x, y) : 0.0f};
    job.dab.radius = radius_px * kWorldPerTexel;
    job.dab.flow = 0.05f;
    job.dab.colours = {{0.7f, 0.3f, 0.2f, 1.0f}};
    job.triangles = pass->geometry->triangles_near(job.dab.centre, job.dab.radius);
    jobs.push_back(std::move(job));
  }
  for (const auto& job : jobs) process_raster_cache_job(job, *pass, {});  // fills the cache once
  std::size_t next = 0;
  // What the dabs cost in CPU, the pool's waiting included, and how many CPUs the threads had
  // between them: on a loaded machine the wall time alone says little of the code.
  const double cpu_start = process_cpu_seconds();
  const auto wall_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    process_raster_cache_job(jobs[next], *pass, {});
    next = (next + 1) % jobs.size();
  }
  const double cpu = process_cpu_seconds() - cpu_start;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  report_dab_rate(state, radius_px);
  state.counters["threads"] = threads;
  state.counters["cpu_us_per_dab"] = cpu * 1e6 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["cpus"] = wall > 0 ? cpu / wall : 0.0;
}

// args: radius in texels; 1 dithered (the default layer), 0 not. One thread.
void BM_DabOurs(benchmark::State& state) {
  run_our_dabs(state, static_cast<float>(state.range(0)), state.range(1) != 0, 1);
}
BENCHMARK(BM_DabOurs)->ArgsProduct({{20, 100, 400}, {1, 0}})->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same dithered dabs on one thread on a curved sheet of the demo ring's density (68 x 68
// quads, 9,248 triangles over the whole layer): each triangle has its own plane and texel
// mapping, as on a model, so none are joined into the plane's rows. args: radius. Against
// BM_DabLibMyPaint.
void BM_DabCurved(benchmark::State& state) {
  run_our_dabs(state, static_cast<float>(state.range(0)), true, 1, &curved_sheet(68), sheet_height);
}
BENCHMARK(BM_DabCurved)->Arg(20)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same on a scan's density: 708 x 708 quads, 1,002,528 triangles of about 17 texels each.
// Against the plane's BM_DabOurs/<radius>/1.
void BM_DabScan(benchmark::State& state) {
  run_our_dabs(state, static_cast<float>(state.range(0)), true, 1, &curved_sheet(708), sheet_height);
}
BENCHMARK(BM_DabScan)->Arg(20)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same dithered dabs on four pool threads (fewer where the machine has fewer), against
// BM_DabOurs on one. args: radius; small dabs stay on the calling thread.
void BM_DabPool(benchmark::State& state) {
  run_our_dabs(state, static_cast<float>(state.range(0)), true, std::min(4, tbb::info::default_concurrency()));
}
BENCHMARK(BM_DabPool)->Arg(20)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: the dab's texels (its bounding rows, pi r^2 texels of 4 bytes) copied once.
void BM_DabMemcpyFloor(benchmark::State& state) {
  const auto radius_px = static_cast<std::int64_t>(state.range(0));
  model::CanvasStorage& canvas = layer_canvas(model::CanvasFormat::ByteColor);
  auto& data = std::get<model::CanvasData<model::Rgba8Texel>>(canvas.value);
  static std::vector<model::Rgba8Texel> out(std::size_t{kSide} * kSide);
  // Row spans of the disc: the texels a dab touches, read from the layer and written back.
  std::vector<std::array<std::int64_t, 2>> spans;
  for (std::int64_t dy = -radius_px; dy < radius_px; ++dy) {
    const auto half = static_cast<std::int64_t>(std::sqrt(double(radius_px * radius_px - dy * dy)));
    spans.push_back({dy, half});
  }
  std::size_t next = 0;
  const auto path = dab_path(static_cast<float>(radius_px));
  for (auto _ : state) {
    const auto& [x, y] = path[next];
    next = (next + 1) % path.size();
    const auto cx = static_cast<std::int64_t>((x + 1.0f) * 0.5f * kSide), cy = static_cast<std::int64_t>((y + 1.0f) * 0.5f * kSide);
    for (const auto& [dy, half] : spans) {
      const auto row = static_cast<std::uint32_t>(cy + dy), first = static_cast<std::uint32_t>(cx - half);
      const auto at = model::canvas_texel_location<model::Rgba8Texel>(data.width, first, row);
      const std::size_t n = std::min<std::size_t>(std::size_t(2 * half), model::kTexelsPerPage<model::Rgba8Texel> - at.offset);
      std::memcpy(out.data() + std::size_t(row) * kSide + first, data.pages[at.page].data() + at.offset, n * 4);
    }
    benchmark::DoNotOptimize(out.data());
  }
  report_dab_rate(state, static_cast<float>(radius_px));
}
BENCHMARK(BM_DabMemcpyFloor)->Arg(20)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef ORVEL_HAVE_LIBMYPAINT
void BM_DabLibMyPaint(benchmark::State& state) {
  const auto radius_px = static_cast<float>(state.range(0));
  omp_set_num_threads(1);
  MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(kSide, kSide);
  MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(fixed);
  const auto path = dab_path(radius_px);
  auto dab = [&](std::size_t i) {
    const auto& [x, y] = path[i];
    mypaint_surface_begin_atomic(surface);
    mypaint_surface_draw_dab(surface, (x + 1.0f) * 0.5f * kSide, (y + 1.0f) * 0.5f * kSide, radius_px, 0.7f, 0.3f,
                             0.2f, 0.05f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    MyPaintRectangle roi;
    mypaint_surface_end_atomic(surface, &roi);
  };
  for (std::size_t i = 0; i < path.size(); ++i) dab(i);  // every tile made once
  std::size_t next = 0;
  for (auto _ : state) {
    dab(next);
    next = (next + 1) % path.size();
  }
  mypaint_surface_unref(surface);
  report_dab_rate(state, radius_px);
}
BENCHMARK(BM_DabLibMyPaint)->Arg(20)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(memcpy_gbps());
  state.counters["memcpy_GB/s"] = memcpy_gbps();
}
BENCHMARK(BM_Memcpy)->Iterations(1);

}  // namespace
}  // namespace orvel
