/*
 * Turns one pointer sample into the dabs of a smudge or smooth stroke and paints them. The sample
 * is stabilised, sized, spaced along the stroke and mirrored; each dab then finds its triangles,
 * has them recorded for history and marked for display, and is handed to the brush's kernel with a
 * context for its mirrored view. Both brushes share this path and differ only in the prepare and
 * paint callbacks. The tool object carries the stabiliser, the stroke sampler and the previous dab
 * between samples, so samples must arrive in stroke order.
 */
#include "core/state/tool/screen_brush_stroke.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "camera/camera_math.h"
#include "core/model/dirty_region.h"
#include "core/state/tool/brush_dab.h"
#include "core/state/tool/brush_pass.h"
#include "core/state/tool/modules/stabilizer.h"
#include "core/state/tool/screen_brushes.h"
#include "mathlib/bvh.h"
#include "mathlib/mat4_ops.h"
#include "tpaint-accel/islands.h"

namespace orvel {
namespace {

// The spaced, mirrored dabs of one sample, shared by both brushes.
template <class Tool>
std::vector<BrushDab> stroke_dabs(Tool& tool, const ToolContext& context, const ToolSample& sample) {
  // A sample of phase 0 drops the previous dab, so the spacing does not continue from where the
  // last stroke ended.
  if (sample_phase(sample) == 0) tool.previous_dab = BrushDab{};
  const ToolSample s = stabilize_stroke_sample(tool.stabilizer, sample);
  std::optional<BrushDab> point = sized_stroke_point(tool.tip, tool.dynamics, context, s.x, s.y, s.pressure);
  const std::vector<BrushDab> dabs = sample_stroke_dabs(tool.stroke_sampler, tool.previous_dab, std::move(point));
  if (dabs.empty()) return {};
  // Without a surface there is no symmetry to ask, and the identity alone keeps the dabs as they
  // are.
  const std::vector<Mat4> transforms =
      context.surface ? context.surface->symmetry.mirror_transforms() : std::vector<Mat4>{Mat4::identity()};
  return mirror_brush_dabs(dabs, transforms);
}

// What every dab of one sample shares.
struct StrokeSetup {
  const model::ExpandedGeometry* expanded = nullptr;
  StrokeGeometry tiles_geometry;  // the UVs the display tiles are marked from
  DisplayTileTarget tiles;
  InfluenceEnvironment environment;
  std::vector<ScreenBrushTarget> targets;
  std::span<const TriangleIsland> topology;
};

StrokeSetup stroke_setup(const ToolContext& context) {
  StrokeSetup s;
  // The runtime parts are optional: without them expanded stays null, and kept_triangles and
  // record_and_mark then find no triangles to work on.
  if (context.surface_runtime) {
    s.expanded = &context.surface_runtime->expanded;
    s.tiles_geometry.query_uvs = s.expanded->query_uvs;
    s.tiles_geometry.query_indices = s.expanded->query_indices;
    s.topology = context.surface_runtime->triangle_islands.span();
  }
  if (context.texture_set) s.tiles.mode = context.texture_set->display_mode;
  if (context.texture_set_runtime) {
    s.tiles.size = context.texture_set_runtime->display_resolution;
    s.tiles.dirty = context.texture_set_runtime->display_tile_dirty.get();
  }
  s.environment = influence_environment(context);
  for (const PaintTarget& t : context.paint_domains) s.targets.push_back({t.canvas, t.domain_index});
  return s;
}

// The expanded triangles near the dab whose source triangle the provider accepts, and their
// source triangles (each once, in order).
struct KeptTriangles {
  std::vector<std::uint32_t> expanded;
  std::vector<std::uint32_t> source;
};

KeptTriangles kept_triangles(const StrokeSetup& s, const ToolContext& context,
                             const SurfaceInfluenceProvider& influence, const BrushDab& dab) {
  KeptTriangles kept;
  const model::ExpandedGeometry* e = s.expanded;
  if (!e || !context.surface || e->bvh_nodes.empty()) return kept;
  // The tree is built over the expanded geometry, so the hits are expanded indices and go through
  // triangle_map to reach the source mesh.
  kept.expanded = Bvh::query_sphere(e->bvh_nodes.span(), e->bvh_leaf_entries.span(), e->query_positions.span(),
                                    e->query_indices.span(), Vec3{dab.centre[0], dab.centre[1], dab.centre[2]},
                                    dab.radius);
  // The range test must come first, since it guards the triangle_map lookup beside it.
  std::erase_if(kept.expanded, [&](std::uint32_t t) {
    return t >= e->triangle_map.size() ||
           !influence.accepts_triangle(s.environment.view_directions, *context.surface, s.topology, e->triangle_map[t]);
  });
  for (std::uint32_t t : kept.expanded) kept.source.push_back(e->triangle_map[t]);
  // Several expanded triangles can map to one source triangle, which would then be blended more
  // than once: hits mapping to 5, 3, 5 become 3, 5. The ascending order is also the order in which
  // triangles sharing texels are painted.
  std::ranges::sort(kept.source);
  kept.source.erase(std::unique(kept.source.begin(), kept.source.end()), kept.source.end());
  return kept;
}

// Records the history tiles and marks the display tiles of the kept triangles.
template <class Tool>
void record_and_mark(Tool& tool, const StrokeSetup& s, const ToolContext& context, const KeptTriangles& kept) {
  // Runs before the brush's paint callback, so the pages are recorded before this dab changes
  // their texels.
  if (CanvasRecorder* recorder = tool.history.get(); recorder && s.expanded)
    record_triangle_pages(context, *recorder, s.expanded->query_uvs.span(), kept.expanded);
  mark_triangle_display_tiles_dirty(s.tiles, s.tiles_geometry, kept.expanded);
}

// The screen-brush view of one dab; none when its mirror copy has no view.
template <class Tool>
std::optional<ScreenBrushContext> dab_context(const Tool& tool, const StrokeSetup& s, const ToolContext& context,
                                              const BrushDab& dab, PixelRect& rect) {
  // Cleared first so that the caller sees an empty rectangle when no context is returned.
  rect = {};
  PanelViewState& panel = *context.panel;
  // The mirror index selects both the blit view and the view projection, so it has to be valid in
  // each.
  if (dab.mirror >= panel.tool_blit_targets.size() || dab.mirror >= s.environment.view_projections.size())
    return std::nullopt;
  ToolBlitView& view = panel.tool_blit_targets[dab.mirror];
  ScreenBrushContext c;
  c.view = &view;
  c.view_projection = mat4_mul(view.projection, view.view);
  // A negative resolution is raised to 0 before the cast, which would otherwise turn -1 into
  // 4294967295.
  rect = project_circle_screen_bounds(Vec3{dab.centre[0], dab.centre[1], dab.centre[2]},
                                      static_cast<std::uint32_t>(std::max(view.resolution[0], 0)),
                                      static_cast<std::uint32_t>(std::max(view.resolution[1], 0)), c.view_projection,
                                      dab.radius);
  // The context only points into the setup, the tool and the panel; it is used within the dab's
  // loop step and not kept.
  c.targets = s.targets;
  c.surface = context.surface;
  c.topology = s.topology;
  c.layer_resolution = context.layer_resolution;
  c.panel_size = panel.render_size;
  c.influence = &tool.influence;
  c.environment = &s.environment;
  c.falloff = &tool.falloff;
  c.tip = context.environment ? context.environment->tip.get() : nullptr;
  c.alpha_lock = context.environment && context.environment->alpha_lock;
  return c;
}

void add_dab_dirty_rect(const ToolContext& context, const BrushDab& dab) {
  PanelViewState& panel = *context.panel;
  // This rectangle is found with the panel's blit camera and its render size, unlike the one in
  // dab_context, which belongs to the dab's tool view.
  if (!panel.dirty) return;
  const auto [width, height] = panel.render_size;
  if (width <= 0 || height <= 0) return;
  const PixelRect r = model::project_disc_screen_bounds(Vec3{dab.centre[0], dab.centre[1], dab.centre[2]},
                                                        static_cast<std::uint32_t>(width),
                                                        static_cast<std::uint32_t>(height), panel.blit_camera,
                                                        dab.radius);
  model::add_dirty_rect(panel.dirty->resample_rects,
                        {static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y),
                         static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height)});
}

// Records, marks and paints the dabs of one sample: prepare(dab) may adjust a dab or turn it
// down, paint(context, kernel, dab, kept, rect) is the brush's own kernel.
template <class Tool, class Prepare, class Paint>
void paint_stroke_dabs(Tool& tool, const ToolContext& context, const ToolSample& sample, const Prepare& prepare,
                       const Paint& paint) {
  // The dabs are made before the panel is tested, so the stabiliser and the sampler advance even
  // when nothing can be painted.
  std::vector<BrushDab> dabs = stroke_dabs(tool, context, sample);
  if (dabs.empty() || !context.panel) return;
  const StrokeSetup setup = stroke_setup(context);
  for (BrushDab& dab : dabs) {
    // Has to come before the triangle query and the kernel, because prepare may alter the dab and
    // both must describe the altered one.
    if (!prepare(dab)) continue;
    const KeptTriangles kept = kept_triangles(setup, context, tool.influence, dab);
    record_and_mark(tool, setup, context, kept);
    PixelRect rect;
    const std::optional<ScreenBrushContext> c = dab_context(tool, setup, context, dab, rect);
    const std::optional<DabKernel> kernel = prepare_dab_kernel(dab.shape());
    // A dab without a view or a kernel is skipped alone; the other mirror copies still paint.
    if (!c || !kernel) continue;
    paint(*c, *kernel, dab, kept, rect);
    add_dab_dirty_rect(context, dab);
  }
}

}  // namespace

void smudge_brush_stroke_step(SmudgeBrushTool& tool, const ToolContext& context, const ToolSample& sample) {
  paint_stroke_dabs(
      tool, context, sample,
      [&](BrushDab& dab) {
        apply_brush_jitter(tool.jitter, dab);
        // Smudging needs an earlier position to pull colour from, so only an anchored dab goes on.
        if (dab.anchor_kind == BrushDab::kAnchored) return true;
        // With no anchor, smudge_dab prints its message and returns before it reads the empty
        // context.
        smudge_dab({}, {}, std::nullopt, tool.jitter, {}, {});  // says why it skips
        return false;
      },
      [&](const ScreenBrushContext& c, const DabKernel& kernel, const BrushDab& dab, const KeptTriangles& kept,
          const PixelRect& rect) { smudge_dab(c, kernel, dab.anchor, tool.jitter, kept.source, rect); });
}

void smooth_brush_stroke_step(SmoothBrushTool& tool, const ToolContext& context, const ToolSample& sample) {
  // The smooth brush takes each dab unchanged and needs no anchor, since it blends a texel with
  // its own surroundings.
  paint_stroke_dabs(
      tool, context, sample, [](BrushDab&) { return true; },
      [&](const ScreenBrushContext& c, const DabKernel& kernel, const BrushDab&, const KeptTriangles& kept,
          const PixelRect& rect) { smooth_dab(c, kernel, tool.smooth_radius_px.value, kept.source, rect); });
}

}  // namespace orvel
