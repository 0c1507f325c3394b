#include "core/state/tool/paint_brush.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "camera/camera_math.h"
#include "core/state/canvas_record.h"
#include "core/state/tool/modules/pattern.h"
#include "core/state/tool/modules/stabilizer.h"
#include "core/state/tool/modules/wet_paint.h"
#include "core/state/tool/pending_paint.h"
#include "core/state/tool/screen_brushes.h"
#include "core/state/tool/tool_steps.h"
#include "tpaint-accel/islands.h"

namespace orvel {
namespace {

using model::TextureSetDisplayMode;

std::atomic<std::uint8_t> g_optimization_target{0};

constexpr std::string_view kHistoryKey = "history.tool.paint_brush";

// The stroke's painting state, taken once the stroke-start pick has been recorded.
std::shared_ptr<BrushPass> make_brush_pass(const BrushSettings& tool, const ToolContext& context) {
  auto pass = std::make_shared<BrushPass>();
  if (context.surface) pass->geometry = StrokeGeometry::of(*context.surface, context.surface_runtime);
  pass->targets = context.paint_domains;
  for (const PaintTarget& t : pass->targets) {
    const model::Domain* d = context.domains ? context.domains->domain(t.domain_index) : nullptr;
    pass->dithering.push_back(d && d->stochastic_dithering ? 1 : 0);
  }
  pass->falloff = tool.falloff;
  pass->kernel = tool.kernel;
  pass->influence = tool.influence;
  pass->environment = context.environment;
  pass->influence_env = influence_environment(context);
  if (const ToolEnvironment* env = context.environment.get()) {
    pass->tip = env->tip.get();
    for (const auto& image : env->colour_images) pass->colour_images.push_back(image.get());
  }
  pass->cache = std::make_shared<RasterCache>(context.layer_resolution,
                                              published_optimization_target() ==
                                                  settings::OptimizationTarget::Performance);
  return pass;
}

std::span<const TriangleIsland> triangle_topology(const ToolContext& context) {
  return context.surface_runtime ? context.surface_runtime->triangle_islands.span() : std::span<const TriangleIsland>{};
}

// The influence provider's triangle test for this sample; everything passes without a surface.
SourceTriangleFilter influence_filter(const SurfaceInfluenceProvider& influence, const BrushPass& pass,
                                      const ToolContext& context) {
  if (!context.surface) return {};
  const model::MeshSurface* surface = context.surface;
  const std::span<const TriangleIsland> topology = triangle_topology(context);
  const std::span<const model::Vec3f> directions = pass.influence_env.view_directions;
  return [&influence, surface, topology, directions](std::uint32_t t) {
    return influence.accepts_triangle(directions, *surface, topology, t);
  };
}

// The dab's kept triangles: near the centre and accepted by the influence provider.
std::vector<std::uint32_t> kept_triangles(const BrushPass& pass, const SourceTriangleFilter& accepts,
                                          const BrushDab& dab) {
  const StrokeGeometry& g = *pass.geometry;
  std::vector<std::uint32_t> kept = g.triangles_near(dab.centre, dab.radius);
  std::erase_if(kept, [&](std::uint32_t t) {
    return t >= g.triangle_count() || (accepts && !accepts(g.triangle_map[t]));
  });
  return kept;
}

// Moves the spaced dabs onto the tracing pattern's path, dropping those that leave the surface.
void place_dabs_on_pattern(TracingPattern& pattern, const ToolContext& context, std::vector<BrushDab>& dabs) {
  const ToolBlitView* view =
      context.panel && !context.panel->tool_blit_targets.empty() ? &context.panel->tool_blit_targets.front() : nullptr;
  const std::size_t n = dabs.size();
  std::vector<BrushDab> placed;
  placed.reserve(n);
  for (std::size_t i = 1; i <= n; ++i) {
    const auto at = context.surface ? place_pattern_dab(i, n, pattern, view, *context.surface) : std::nullopt;
    if (!at) continue;
    BrushDab d = std::move(dabs[i - 1]);
    d.screen = at->screen;
    d.centre = at->centre;
    d.normal = at->normal;
    d.anchor_kind = at->anchor ? BrushDab::kAnchored : BrushDab::kNoAnchor;
    d.anchor = at->anchor.value_or(model::Vec3f{});
    d.direction_flag = at->direction ? 1 : 0;
    d.direction = at->direction.value_or(model::Vec3f{});
    placed.push_back(std::move(d));
  }
  finish_pattern_dabs(pattern, n);
  dabs = std::move(placed);
}

// Wet paint works on the kernel's dab record; only the colours come back.
void mix_wet_paint(const WetPaintInput& input, BrushDab& dab) {
  DabShape shape = dab.shape();
  apply_wet_paint(shape, input);
  dab.colours = std::move(shape.colours);
}

bool mixes_wet_paint(const BrushSettings& tool) {
  return tool.wet_paint.enabled.value && tool.wet_paint.mix.value != 0.0f;
}

void paint_preview(const BrushPass& pass, const ToolContext& context, const BrushDab& dab,
                   const SourceTriangleFilter& accepts) {
  PanelViewState& panel = *context.panel;
  if (panel.tool_blit_targets.empty()) return;
  const auto [width, height] = panel.render_size;
  if (width <= 0 || height <= 0) return;
  const PixelRect rect =
      model::project_disc_screen_bounds(Vec3{dab.centre[0], dab.centre[1], dab.centre[2]}, static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height), panel.blit_camera, dab.radius);
  const auto kernel = prepare_dab_kernel(dab.shape());
  if (!kernel) return;
  ToolBlitView& view = panel.tool_blit_targets.front();
  for_each_clipped_pixel(rect.x, rect.y, rect.width, rect.height, width, height,
                         [&](std::int32_t c, std::int32_t r) { paint_preview_pixel(pass, *kernel, view, c, r, accepts); });
  if (panel.dirty) {
    model::add_dirty_rect(panel.dirty->resample_rects,
                          {static_cast<std::int32_t>(rect.x), static_cast<std::int32_t>(rect.y),
                           static_cast<std::int32_t>(rect.width), static_cast<std::int32_t>(rect.height)});
  }
  panel.tool_preview_active = true;
}

}  // namespace

void publish_optimization_target(settings::OptimizationTarget target) {
  g_optimization_target.store(static_cast<std::uint8_t>(target), std::memory_order_relaxed);
}

settings::OptimizationTarget published_optimization_target() {
  return g_optimization_target.load(std::memory_order_relaxed) == 0 ? settings::OptimizationTarget::Performance
                                                                     : settings::OptimizationTarget::MemoryUsage;
}

void paint_brush_stroke_step(BrushSettings& tool, const ToolContext& context, const ToolSample& sample) {
  const ToolSample s = stabilize_stroke_sample(tool.stabilizer, sample);
  const model::Vec2f at = bind_pattern_sample(tool.tracing_pattern, sample_phase(sample) == 0, {s.x, s.y});

  std::optional<BrushDab> point = sized_stroke_point(tool.tip, tool.dynamics, context, at[0], at[1], s.pressure);

  PaintBrushStroke* stroke = tool.stroke ? tool.stroke->stroke.get() : nullptr;
  if (!stroke || !stroke->pass || !stroke->pass->geometry) return;
  const bool release = sample_phase(sample) >= 3;
  if (!release && sample.pressure > stroke->peak_pressure) stroke->peak_pressure = sample.pressure;
  std::vector<BrushDab> dabs = sample_stroke_dabs(tool.stroke_sampler, stroke->previous, std::move(point));
  // A click, or a stroke shorter than one spacing, lays one dab where it ended, sized by the
  // hardest the pointer pressed: a release has no pressure (a mouse's reads 0) and a
  // stabilizer's average is still rising, so neither may shrink the dab below the outline.
  if (dabs.empty() && release && stroke->dabs_laid == 0 && stroke->previous.is_dab()) {
    std::optional<BrushDab> dab =
        sized_stroke_point(tool.tip, tool.dynamics, context, at[0], at[1], stroke->peak_pressure);
    if (dab) dabs.push_back(std::move(*dab));
  }
  // A dab that can lay no paint saves no tile, so a click that changes nothing leaves no undo step.
  std::erase_if(dabs, [](const BrushDab& d) { return !(d.radius >= 1e-6f) || !(d.flow > 0.0f); });
  if (dabs.empty()) return;
  stroke->dabs_laid += dabs.size();
  if (tool.tracing_pattern.enabled.value && tool.tracing_pattern.path) place_dabs_on_pattern(tool.tracing_pattern, context, dabs);
  const std::vector<Mat4> transforms =
      context.surface ? context.surface->symmetry.mirror_transforms() : std::vector<Mat4>{Mat4::identity()};
  std::vector<BrushDab> mirrored = mirror_brush_dabs(dabs, transforms);

  const std::shared_ptr<const BrushPass>& pass = stroke->pass;
  const SourceTriangleFilter accepts = influence_filter(tool.influence, *pass, context);
  const bool wet = mixes_wet_paint(tool) && context.panel;
  std::vector<std::uint64_t> target_domains;
  std::vector<model::Color> paint_colours;
  WetPaintInput wet_input;
  if (wet) {
    for (const PaintTarget& t : context.paint_domains) target_domains.push_back(t.domain_index);
    paint_colours = dab_colours_for_targets(context.paint_domains, context.domains);
    wet_input = {context.panel->tool_blit_targets, context.panel->render_size[0], context.panel->render_size[1],
                 target_domains, paint_colours, tool.wet_paint.mix.value};
  }
  const DisplayTileTarget tiles = display_tiles(context);
  const bool forward = tiles.mode == TextureSetDisplayMode::GpuForward;
  for (BrushDab& dab : mirrored) {
    if (wet) mix_wet_paint(wet_input, dab);
    apply_brush_jitter(tool.jitter, dab);
    PaintStrokeJob job{kept_triangles(*pass, accepts, dab), dab};
    if (CanvasRecorder* recorder = tool.stroke->recorder.get())
      record_triangle_pages(context, *recorder, pass->geometry->query_uvs.span(), job.triangles);
    // Both modes paint on the stroke's worker, so the main thread only queues. GpuForward marks
    // the display tiles here, before the job can change a texel, and names them on the ticket:
    // the upload leaves them for a later frame until the job is done, never waiting for it.
    std::shared_ptr<PendingPaint::Ticket> ticket;
    if (forward) {
      std::vector<std::uint32_t> touched = triangle_display_tiles(tiles, *pass->geometry, job.triangles);
      mark_display_tiles_dirty(tiles, touched);
      ticket = std::make_shared<PendingPaint::Ticket>(pending_layer_paint(), tiles.dirty, std::move(touched));
    } else {
      ticket = std::make_shared<PendingPaint::Ticket>(pending_layer_paint());
    }
    if (!tool.stroke->send([pass, ticket, job = std::move(job)] { process_raster_cache_job(job, *pass, {}); }))
      fmt::print(stderr, "paint brush worker send failed: {}\n", "the worker has ended");
    if (!forward && context.panel) paint_preview(*pass, context, dab, accepts);
  }
}

std::size_t paint_brush_screen_canvas_views(const BrushSettings& tool, model::TextureSetDisplayMode mode,
                                            std::size_t views) {
  if (mixes_wet_paint(tool)) return views;
  return mode == model::TextureSetDisplayMode::GpuForward ? 0 : std::min<std::size_t>(views, 1);
}

ToolUpdateOutcome update_paint_brush_tool(BrushSettings& tool, const ToolContext& context, const ToolSample& sample) {
  const std::uint8_t phase = sample_phase(sample);
  if (phase == 2) return ToolUpdateOutcome::keep_going();
  if (phase == 0) {
    // The pick comes first so that the settings the stroke paints with include it.
    set_initial_from_pick_step(tool.influence, context, sample.x, sample.y);
    // A stroke whose release never came hands its worker on, so that the press never waits for
    // the painting still queued there: that painting lands first, and the join at this stroke's
    // release covers both. Only a worker that has ended is joined (at once) and replaced.
    std::unique_ptr<PaintBrushWorker> worker = std::move(tool.stroke);
    if (worker && !worker->running()) {
      worker->shutdown();
      worker.reset();
    }
    if (!worker) {
      try {
        worker = std::make_unique<PaintBrushWorker>();
      } catch (const std::system_error& e) {
        fmt::print(stderr, "paint brush worker start failed: {}\n", e.what());
      }
    }
    if (worker) {
      auto stroke = std::make_shared<PaintBrushStroke>();
      stroke->targets = context.paint_domains;
      stroke->pass = make_brush_pass(tool, context);
      worker->stroke = std::move(stroke);
      worker->recorder.open(open_canvas_history_record(kHistoryKey));  // drops an unfinished stroke's record
      tool.stroke = std::move(worker);
    }
    paint_brush_stroke_step(tool, context, sample);
    return ToolUpdateOutcome::keep_going();
  }
  paint_brush_stroke_step(tool, context, sample);
  if (phase == 1) return ToolUpdateOutcome::keep_going();

  std::unique_ptr<PaintBrushWorker> worker = std::move(tool.stroke);
  if (!worker) return ToolUpdateOutcome::finished();
  worker->shutdown();
  std::optional<CanvasRecorder> recorder = worker->recorder.take();
  if (!recorder) return ToolUpdateOutcome::finished();
  return finish_canvas_entry(std::move(*recorder));
}

}  // namespace orvel
