#include "core/state/tool/paint_brush.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/model/camera_math.h"
#include "core/state/canvas_record.h"
#include "core/state/tool/brush_stroke_modules.h"
#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

using model::TextureSetDisplayMode;

std::atomic<std::uint8_t> g_optimization_target{0};

constexpr std::string_view kHistoryKey = "history.tool.paint_brush";

// The influence terms' view of the panel: one matrix and one view direction per mirror view.
InfluenceEnvironment influence_environment(const ToolContext& context) {
  InfluenceEnvironment env;
  if (context.environment) env.viewport = context.environment->viewport_size;
  if (!context.panel) return env;
  for (const ToolBlitView& view : context.panel->tool_blit_targets) {
    env.view_projections.push_back(mat4_mul(view.projection, view.view).m);
    // The camera looks down its -z: that axis's world direction is minus the view's third row.
    env.view_directions.push_back({-view.view.at(2, 0), -view.view.at(2, 1), -view.view.at(2, 2)});
  }
  return env;
}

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
  pass->cache = std::make_shared<RasterCache>(context.layer_resolution,
                                              published_optimization_target() ==
                                                  settings::OptimizationTarget::Performance);
  return pass;
}

DisplayTileTarget display_tiles(const ToolContext& context) {
  DisplayTileTarget t;
  if (context.texture_set) t.mode = context.texture_set->display_mode;
  if (context.texture_set_runtime) {
    t.size = context.texture_set_runtime->display_resolution;
    t.dirty = context.texture_set_runtime->display_tile_dirty.get();
  }
  return t;
}

float global_radius(const ToolEnvironment& env) {
  return env.radius_mode < env.radius.size() ? env.radius[env.radius_mode] : 0.0f;
}

// The dab's kept triangles: near the centre and accepted by the influence provider.
std::vector<std::uint32_t> kept_triangles(const BrushPass& pass, const BrushSettings& tool, const BrushDab& dab) {
  const StrokeGeometry& g = *pass.geometry;
  std::vector<std::uint32_t> kept = g.triangles_near(dab.centre, dab.radius);
  std::erase_if(kept, [&](std::uint32_t t) {
    return t >= g.triangle_count() || !stroke_modules::accepts_triangle(tool.influence, g.triangle_map[t]);
  });
  return kept;
}

void paint_preview(const BrushPass& pass, const ToolContext& context, const BrushDab& dab) {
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
                         [&](std::int32_t c, std::int32_t r) { paint_preview_pixel(pass, *kernel, view, c, r); });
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
  auto s = stroke_modules::stabilize(tool.stabilizer, sample);
  if (tool.tracing_pattern.enabled.value) {
    stroke_modules::bind_to_tracing_pattern(tool.tracing_pattern, s.x, s.y);
  } else {
    stroke_modules::reset_tracing_pattern_stroke(tool.tracing_pattern);
  }

  std::optional<BrushDab> point;
  if (context.surface && context.panel)
    point = stroke_point_from_pointer(*context.surface, *context.panel, context.paint_domains, context.domains, s.x,
                                      s.y);
  if (point) {
    const float t = s.pressure > 0.0f ? std::min(s.pressure, 1.0f) : 0.0f;  // NaN counts as no pressure
    const ToolEnvironment env = context.environment ? *context.environment : ToolEnvironment{};
    float radius = tool.tip.radius_mode.value == TipValueMode::Custom ? tool.tip.custom_radius.value : global_radius(env);
    float flow = tool.tip.flow_mode.value == TipValueMode::Custom ? tool.tip.custom_flow.value : env.flow;
    point->radius = radius * tool.dynamics.radius.value(t);
    point->flow = flow * tool.dynamics.flow.value(t);
  }

  PaintBrushStroke* stroke = tool.stroke ? tool.stroke->stroke.get() : nullptr;
  if (!stroke || !stroke->pass || !stroke->pass->geometry) return;
  std::vector<BrushDab> dabs = sample_stroke_dabs(tool.stroke_sampler, stroke->previous, std::move(point));
  if (dabs.empty()) return;
  if (tool.tracing_pattern.enabled.value && stroke_modules::tracing_pattern_has_path(tool.tracing_pattern))
    stroke_modules::place_dabs_on_tracing_pattern(tool.tracing_pattern, dabs);
  const std::vector<Mat4> transforms =
      context.surface ? context.surface->symmetry.mirror_transforms() : std::vector<Mat4>{Mat4::identity()};
  std::vector<BrushDab> mirrored = mirror_brush_dabs(dabs, transforms);

  const std::shared_ptr<const BrushPass>& pass = stroke->pass;
  const DisplayTileTarget tiles = display_tiles(context);
  const bool forward = tiles.mode == TextureSetDisplayMode::GpuForward;
  for (BrushDab& dab : mirrored) {
    if (tool.wet_paint.enabled.value && tool.wet_paint.mix.value != 0.0f) stroke_modules::mix_wet_paint(tool.wet_paint, dab);
    apply_brush_jitter(tool.jitter, dab);
    PaintStrokeJob job{kept_triangles(*pass, tool, dab), dab};
    if (CanvasRecorder* recorder = tool.stroke->recorder.get())
      record_triangle_pages(context, *recorder, pass->geometry->query_uvs.span(), job.triangles);
    if (forward) {
      mark_triangle_display_tiles_dirty(tiles, *pass->geometry, job.triangles);
      process_raster_cache_job(job, *pass, tiles);
      continue;
    }
    if (!tool.stroke->send([pass, job = std::move(job)] { process_raster_cache_job(job, *pass, {}); }))
      fmt::print(stderr, "paint brush worker send failed: {}\n", "the worker has ended");
    if (context.panel) paint_preview(*pass, context, dab);
  }
}

ToolUpdateOutcome update_paint_brush_tool(BrushSettings& tool, const ToolContext& context, const ToolSample& sample) {
  const std::uint8_t phase = sample_phase(sample);
  if (phase == 2) return ToolUpdateOutcome::keep_going();
  if (phase == 0) {
    // The pick comes first so that the settings the stroke paints with include it.
    stroke_modules::set_initial_from_pick(tool.influence, context, sample.x, sample.y);
    std::unique_ptr<PaintBrushWorker> worker;
    try {
      worker = std::make_unique<PaintBrushWorker>();
    } catch (const std::system_error& e) {
      fmt::print(stderr, "paint brush worker start failed: {}\n", e.what());
    }
    if (tool.stroke) {
      tool.stroke->shutdown();
      tool.stroke.reset();
    }
    if (worker) {
      auto stroke = std::make_shared<PaintBrushStroke>();
      stroke->targets = context.paint_domains;
      stroke->pass = make_brush_pass(tool, context);
      worker->stroke = std::move(stroke);
      worker->recorder.open(open_canvas_history_record(kHistoryKey));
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
  return ToolUpdateOutcome::finished(make_canvas_record(std::move(*recorder)));
}

}  // namespace orvel
