/*
 * Runs the gradient, shape clip, filter, stamp and decal tools, which preview while dragging and
 * paint the layer on release. update_preview_tool throttles the sample and hands it to the tool's
 * step function. Phase 0 snapshots the first view's canvases and draws a preview, phase 1 restores
 * them and draws anew, phase 2 does nothing, and a later phase commits under a history record.
 * Previews and commits both build a SurfacePass, but previews walk panel pixels and write view
 * canvases, while commits walk layer texels and write the targets' canvases. A commit saves its
 * history pages before it changes a texel.
 */
#include "core/state/tool/preview_tools.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "camera/camera_math.h"
#include "core/state/tool/brush_dab.h"
#include "core/state/tool/brush_pass.h"
#include "core/state/tool/fill_tool.h"
#include "core/state/tool/filter_tool.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/tool/screen_brushes.h"
#include "core/state/tool/tool_steps.h"
#include "core/state/tool/viewport_shape.h"
#include "core/state/viewport/layer_sampling.h"
#include "mathlib/mat4_ops.h"

namespace orvel {

namespace {

using model::Vec3f;

// What a preview or a commit pass reads: the stroke geometry, the targets, the tool's kernel
// settings and influence, and the whole-surface dab of the pass.
struct SurfacePass {
  // Held on the heap so that its address survives a move of the SurfacePass. The filter below
  // keeps a pointer to the influence and a span of the view directions inside it, and both would
  // dangle if the pass were a plain member.
  std::unique_ptr<BrushPass> pass = std::make_unique<BrushPass>();
  DabKernel kernel;
  // Asked about source triangles, not query triangles. It stays empty when there is no surface,
  // and the users here take an empty filter as accepting all. It refers to the surface in the
  // context, so it must not outlive that.
  SourceTriangleFilter accepts;
};

// Gathers what one pass over the surface needs, for one mirror copy. A null kernel leaves the
// pass's default in place, which is how the filter tool calls it. The falloff is not set here: the
// stamp and decal code adds it afterwards. Without a surface the geometry stays unset, and the
// walkers below then visit nothing.
SurfacePass make_surface_pass(const SurfacePaintKernel* kernel, const SurfaceInfluenceProvider& influence,
                              const ToolContext& context, std::uint32_t mirror) {
  SurfacePass sp;
  BrushPass& pass = *sp.pass;
  if (context.surface) pass.geometry = StrokeGeometry::of(*context.surface, context.surface_runtime);
  pass.targets = context.paint_domains;
  // Adds one dithering entry per target, in the same order, so that index k means the same target
  // in both lists. A target whose domain is not found still gets an entry, 0, to keep them
  // aligned.
  for (const PaintTarget& t : pass.targets) {
    const model::Domain* d = context.domains ? context.domains->domain(t.domain_index) : nullptr;
    pass.dithering.push_back(d && d->stochastic_dithering ? 1 : 0);
  }
  if (kernel) pass.kernel = *kernel;
  pass.influence = influence;
  pass.environment = context.environment;
  pass.influence_env = influence_environment(context);
  pass.cache = std::make_shared<RasterCache>(context.layer_resolution, false);
  sp.kernel = build_surface_dab_kernel(context.environment.get(), context.paint_domains, context.domains, mirror);
  if (context.surface) {
    const model::MeshSurface* surface = context.surface;
    const std::span<const TriangleIsland> topology =
        context.surface_runtime ? context.surface_runtime->triangle_islands.span() : std::span<const TriangleIsland>{};
    const std::span<const Vec3f> directions = pass.influence_env.view_directions;
    const SurfaceInfluenceProvider* provider = &pass.influence;
    sp.accepts = [provider, surface, topology, directions](std::uint32_t t) {
      return provider->accepts_triangle(directions, *surface, topology, t);
    };
  }
  return sp;
}

// The panel must have at least one blit target, as front() on an empty vector is undefined.
// Callers test this first.
Mat4 first_view_projection(const PanelViewState& panel) {
  const ToolBlitView& v = panel.tool_blit_targets.front();
  return mat4_mul(v.projection, v.view);
}

// Runs texel(point, normal) for every covered texel of each triangle, triangles spread over the
// shared pool. Calls for one texel row are serialised by the pass's row locks, so triangles
// that share texels in UV space never write one at once.
template <class Texel>
void for_each_pass_texel(const BrushPass& pass, std::span<const std::uint32_t> triangles, const Texel& texel) {
  if (!pass.geometry) return;
  const StrokeGeometry& g = *pass.geometry;
  const auto [w, h] = pass.cache->resolution;
  if (w == 0 || h == 0) return;
  const auto width = static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX));
  const auto height = static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX));
  tbb::parallel_for(std::size_t{0}, triangles.size(), [&](std::size_t i) {
    const std::uint32_t t = triangles[i];
    // Indices outside the geometry are skipped, since the arrays below are read without a check of
    // their own.
    if (t >= g.triangle_count()) return;
    // Query corners are stored three to a triangle without an index list, so triangle 5 starts at
    // corner 15. The barycentrics and the mapped source triangle let the normal come from the
    // source mesh even though the texels are scanned on the query triangle.
    const std::size_t c = 3 * std::size_t{t};
    const Vec3 v[3] = {g.query_positions[c], g.query_positions[c + 1], g.query_positions[c + 2]};
    const Vec2 b[3] = {g.barycentrics[c], g.barycentrics[c + 1], g.barycentrics[c + 2]};
    const std::uint32_t source = g.triangle_map[t];
    // Made inside the task, one for each triangle, so that no two tasks share a cursor.
    RowLockCursor rows(pass.row_locks);
    model::Vec2f uv[3];
    g.uv_triangle(t, uv);
    scan_triangle_texels(uv, width, height, [&](const TexelRecord& r) {
      const SurfacePoint p = surface_point_at(v, b, source, r);
      // The row has to be held before the callback runs, because painting reads the stored texel,
      // blends and writes it back. Two triangles on the same row could otherwise lose one of the
      // writes.
      rows.hold(r.x, r.y);
      texel(p, g.source_normal(source, p.b0, p.b1));
    });
  });
}

// Runs pixel(point, normal) for every panel pixel of the first view over an accepted triangle;
// columns spread over the shared pool above 2048 pixels.
template <class Pixel>
void for_each_preview_pixel(const SurfacePass& sp, PanelViewState& panel, const Pixel& pixel) {
  if (panel.tool_blit_targets.empty() || !sp.pass->geometry) return;
  const ToolBlitView& view = panel.tool_blit_targets.front();
  const StrokeGeometry& g = *sp.pass->geometry;
  const std::int32_t width = panel.render_size[0];
  const std::int32_t height = panel.render_size[1];
  // The rectangle is the whole panel. Pixels with no surface under them are left out by the null
  // test on the blit pixel.
  for_each_clipped_pixel(0, 0, width, height, width, height, [&](std::int32_t c, std::int32_t r) {
    const ToolBlitPixel* px = tool_blit_pixel_at(view, c, r, g.source_triangle_count());
    if (!px) return;
    if (sp.accepts && !sp.accepts(px->triangle)) return;
    SurfacePoint p;
    p.b0 = px->barycentric[0];
    p.b1 = px->barycentric[1];
    p.position = tool_blit_texel_position(*px, g.source_positions.span(), g.source_indices.span(), g.source_uvs.span());
    p.triangle = px->triangle;
    // These are panel pixels here, whereas the commit walk fills x and y with layer texels. The
    // preview callbacks write to the view's canvases, which is why the same paint functions serve
    // both.
    p.x = static_cast<std::uint32_t>(c);
    p.y = static_cast<std::uint32_t>(r);
    pixel(p, g.source_normal(p.triangle, p.b0, p.b1));
  });
}

void finish_preview(PanelViewState& panel) {
  add_panel_rect(panel);
  panel.tool_preview_active = true;
}

// The pages are saved and the display tiles marked before any texel of the pass changes.
void prepare_commit(const ToolContext& context, CanvasRecorder* recorder, const SurfacePass& sp,
                    std::span<const std::uint32_t> triangles) {
  // A pass without geometry has no triangles to save or mark. A null recorder skips the history
  // but still marks the display tiles.
  if (!sp.pass->geometry) return;
  if (recorder) record_triangle_pages(context, *recorder, sp.pass->geometry->query_uvs.span(), triangles);
  mark_triangle_display_tiles_dirty(display_tiles(context), *sp.pass->geometry, triangles);
}

std::vector<std::uint32_t> accepted_triangles(const SurfacePass& sp) {
  if (!sp.pass->geometry) return {};
  const StrokeGeometry& g = *sp.pass->geometry;
  return collect_accepted_triangles(g.triangle_map, g.triangle_count(), sp.accepts);
}

// Without a surface the result is one identity transform, so loops over the mirrors still run
// once, for the unmirrored copy.
std::vector<Mat4> mirror_transforms(const ToolContext& context) {
  return context.surface ? context.surface->symmetry.mirror_transforms() : std::vector<Mat4>{Mat4::identity()};
}

// ---- gradient ----

GradientViewport first_view_viewport(const PanelViewState& panel) {
  const ToolBlitView& v = panel.tool_blit_targets.front();
  return {first_view_projection(panel), v.resolution[0], v.resolution[1]};
}

// Gives the gradient's value at p for the points s and e, passed through the tool's pattern.
// Preview and commit both call this, so the painted result follows the same formula as the
// preview.
float gradient_factor(const GradientTool& tool, const Vec3f& p, const GradientViewport& vp, const GradientPoint& s,
                      const GradientPoint& e) {
  return apply_factor_pattern(gradient_value(tool.shape.value, tool.space.value, p, vp, s, e), tool);
}

// Paints the gradient once per mirror transform, with both end points mirrored and a new pass
// built for that copy. Nothing is painted unless both the start and the end have been picked.
// Copies are painted one after another, so where two overlap the later one blends over the
// earlier.
void commit_gradient(GradientTool& tool, const ToolContext& context, CanvasRecorder* recorder) {
  if (!context.panel || context.panel->tool_blit_targets.empty()) return;
  const std::vector<Mat4> transforms = mirror_transforms(context);
  for (std::size_t j = 0; j < transforms.size() && tool.start.tag != GradientPoint::kUnpicked; ++j) {
    if (tool.end.tag == GradientPoint::kUnpicked) continue;
    GradientPoint s = mirror_gradient_point(tool.start, transforms[j]);
    GradientPoint e = mirror_gradient_point(tool.end, transforms[j]);
    const SurfacePass sp = make_surface_pass(&tool.kernel, tool.influence, context, static_cast<std::uint32_t>(j));
    const std::vector<std::uint32_t> triangles = accepted_triangles(sp);
    prepare_commit(context, recorder, sp, triangles);
    // The viewport comes from the first view for each mirror copy. The copies differ by their
    // transformed end points and not by their camera, unlike the shape clip, which uses a view per
    // copy.
    const GradientViewport vp = first_view_viewport(*context.panel);
    const BrushPass& pass = *sp.pass;
    for_each_pass_texel(pass, triangles, [&](const SurfacePoint& p, const Vec3f& normal) {
      const float influence = brush_influence(pass.influence, pass.influence_env, sp.kernel.mirror, p.position, normal);
      if (!(influence > 0.0f)) return;
      const float strength = influence * gradient_factor(tool, p.position, vp, s, e);
      // k is passed on to the paint call to pick the target's settings, so a target without a
      // canvas is stepped over and not removed from the list.
      for (std::size_t k = 0; k < pass.targets.size(); ++k)
        if (pass.targets[k].canvas) paint_canvas_texel(pass, sp.kernel, k, *pass.targets[k].canvas, p, normal, strength);
    });
    add_panel_rect(*context.panel);
  }
}

// ---- filter ----

float filter_drag_amount(const FilterTool& tool, const PanelViewState& panel) {
  return filter_amount(tool.start_x, tool.current_x, static_cast<float>(panel.render_size[0]));
}

void filter_canvas_texel(model::CanvasStorage& canvas, FilterMode mode, std::uint32_t x, std::uint32_t y,
                         float strength, float flow) {
  // The coordinates come from the layer or the panel, and a canvas may be smaller than that.
  // Without this test the read and the write below could run past its pages.
  if (x >= canvas.width() || y >= canvas.height()) return;
  const model::Color next = filter_color(mode, canvas_texel_color(canvas, x, y), strength, flow);
  std::visit([&](auto& data) { write_texel(data, x, y, next); }, canvas.value);
}

// Runs a single pass with mirror 0, so the filter is not repeated per mirror copy. The drag amount
// scales the influence: influence 0.5 with amount 0.4 gives a strength of 0.2. Texels with no
// influence are left as they are.
void commit_filter(FilterTool& tool, const ToolContext& context, CanvasRecorder* recorder, float amount) {
  const SurfacePass sp = make_surface_pass(nullptr, tool.influence, context, 0);
  const std::vector<std::uint32_t> triangles = accepted_triangles(sp);
  prepare_commit(context, recorder, sp, triangles);
  const BrushPass& pass = *sp.pass;
  const FilterMode mode = tool.mode.value;
  for_each_pass_texel(pass, triangles, [&](const SurfacePoint& p, const Vec3f& normal) {
    const float s = brush_influence(pass.influence, pass.influence_env, 0, p.position, normal);
    if (!(s > 0.0f)) return;
    for (const PaintTarget& t : pass.targets)
      if (t.canvas) filter_canvas_texel(*t.canvas, mode, p.x, p.y, s * amount, sp.kernel.flow);
  });
  if (context.panel) add_panel_rect(*context.panel);
}

std::string_view history_key(ToolVariant v) {
  switch (v) {
    case ToolVariant::Gradient:
      return "history.tool.gradient";
    case ToolVariant::ShapeClip:
      return "history.tool.shape_clip";
    case ToolVariant::Filter:
      return "history.tool.filter";
    // The default serves both stamp and decal, as anchor_step passes Stamp for either tool.
    default:
      return "history.tool.anchor";
  }
}

void pick_initial(SurfaceInfluenceProvider& influence, const ToolContext& context, const ToolSample& sample) {
  set_initial_from_pick_step(influence, context, sample.x, sample.y);
}

// ---- shape clip ----

Mat4 view_projection(const ToolBlitView& view) { return mat4_mul(view.projection, view.view); }

void shape_clip_previews(const ShapeClipTool& tool, const ToolContext& context) {
  const std::size_t m = mirror_count(context);
  for (std::size_t j = 0; j < m; ++j) draw_shape_clip_preview(tool, context, j);
}

// Mirror copy j paints the texels whose image through the panel's view j falls in the outline.
void commit_shape_clip(const ShapeClipTool& tool, const ToolContext& context, CanvasRecorder* recorder,
                       std::size_t j) {
  // A mirror copy without a view of its own is skipped, because the outline can be tested only
  // through that view.
  if (!context.panel || j >= context.panel->tool_blit_targets.size()) return;
  const std::vector<model::Vec2f> outline = tool.shape.outline();
  // Fewer than three points enclose no area.
  if (outline.size() < 3) return;
  const ToolBlitView& view = context.panel->tool_blit_targets[j];
  const Mat4 vp = view_projection(view);
  const std::array<std::int32_t, 2> resolution = view.resolution;
  const SurfacePass sp = make_surface_pass(&tool.kernel, tool.influence, context, static_cast<std::uint32_t>(j));
  if (!sp.pass->geometry) return;
  const StrokeGeometry& g = *sp.pass->geometry;
  // The cull comes before prepare_commit, so pages are saved and tiles marked just for the
  // triangles that remain. It works with bounding boxes and may keep too many; the texel loop
  // below does the exact test against the outline.
  const std::vector<std::uint32_t> triangles =
      cull_triangles_to_outline(accepted_triangles(sp), g.query_positions.span(), vp, resolution, outline);
  prepare_commit(context, recorder, sp, triangles);
  const BrushPass& pass = *sp.pass;
  for_each_pass_texel(pass, triangles, [&](const SurfacePoint& p, const Vec3f& normal) {
    const Vec2 q = project_to_panel_pixel(vp, p.position, resolution[0], resolution[1]);
    if (!point_in_outline(outline, q.x, q.y)) return;
    const float s = brush_influence(pass.influence, pass.influence_env, sp.kernel.mirror, p.position, normal);
    if (!(s > 0.0f)) return;
    for (std::size_t k = 0; k < pass.targets.size(); ++k)
      if (pass.targets[k].canvas) paint_canvas_texel(pass, sp.kernel, k, *pass.targets[k].canvas, p, normal, s);
  });
  add_panel_rect(*context.panel);
}

// Phase 0 starts a new shape, phase 1 extends it and redraws, and a later phase extends it to the
// release point and paints. The snapshot must be taken before the first preview is drawn, or the
// restore in phase 1 would bring that preview back.
ToolUpdateOutcome shape_clip_step(ShapeClipTool& tool, const ToolContext& context, const ToolSample& sample,
                                  std::uint8_t phase) {
  const model::Vec2f p{sample.x, sample.y};
  if (phase == 0 || phase == 1) {
    if (!context.panel) return ToolUpdateOutcome::keep_going();
    if (phase == 0) {
      snapshot_view_canvases(tool.preview_snapshot, *context.panel);
      pick_initial(tool.influence, context, sample);
      start_viewport_shape(tool.shape, p);
    } else {
      restore_view_canvases(tool.preview_snapshot, *context.panel);
      extend_viewport_shape(tool.shape, p);
    }
    // All mirror copies are drawn after a single restore. Restoring between them would wipe the
    // copies already drawn.
    shape_clip_previews(tool, context);
    return ToolUpdateOutcome::keep_going();
  }
  OpenCanvasRecorder record;
  record.open(open_canvas_history_record(history_key(ToolVariant::ShapeClip)));
  extend_viewport_shape(tool.shape, p);
  tool.outline = tool.shape.outline();
  // With a shorter outline nothing is painted, yet the record still goes through
  // finish_with_record.
  if (tool.outline.size() >= 3) {
    const std::size_t m = mirror_count(context);
    for (std::size_t j = 0; j < m; ++j) commit_shape_clip(tool, context, record.get(), j);
  }
  tool.outline.clear();
  return finish_with_record(record);
}

// Finds the throttle by checking whether the active tool type has a member of that name; tools
// without one give null and take each sample. The pointer leads into the state itself, so it is
// invalid once the state changes to another tool.
InputThrottle* throttle_of(ToolState& state) {
  return std::visit(
      [](auto& tool) -> InputThrottle* {
        if constexpr (requires { tool.throttle; }) {
          return &tool.throttle;
        } else {
          return nullptr;
        }
      },
      state.value);
}

void gradient_previews(const GradientTool& tool, const ToolContext& context) {
  const std::vector<Mat4> transforms = mirror_transforms(context);
  for (std::size_t j = 0; j < transforms.size(); ++j) draw_gradient_preview(tool, context, j, transforms[j]);
}

ToolUpdateOutcome gradient_step(GradientTool& tool, const ToolContext& context, const ToolSample& sample,
                                std::uint8_t phase) {
  // Without a panel or a surface there is nothing to pick on. The final phases must still report
  // the tool as finished, or the drag would stay open.
  if (!context.panel || !context.surface) return phase >= 3 ? ToolUpdateOutcome::finished() : ToolUpdateOutcome::keep_going();
  if (phase == 0) {
    snapshot_view_canvases(tool.preview_snapshot, *context.panel);
    pick_initial(tool.influence, context, sample);
    pick_gradient_point(tool, *context.panel, *context.surface, sample.x, sample.y);
    gradient_previews(tool, context);
    return ToolUpdateOutcome::keep_going();
  }
  if (phase == 1) {
    restore_view_canvases(tool.preview_snapshot, *context.panel);
    pick_gradient_point(tool, *context.panel, *context.surface, sample.x, sample.y);
    gradient_previews(tool, context);
    return ToolUpdateOutcome::keep_going();
  }
  OpenCanvasRecorder record;
  record.open(open_canvas_history_record(history_key(ToolVariant::Gradient)));
  // The release position is picked before the commit, so the painted gradient ends where the
  // pointer was released and not at the last accepted move.
  pick_gradient_point(tool, *context.panel, *context.surface, sample.x, sample.y);
  commit_gradient(tool, context, record.get());
  return finish_with_record(record);
}

// The strength of the filter follows the horizontal drag: start_x is set in phase 0 and current_x
// by each sample. A press at 100 followed by a move to 300 keeps start_x at 100 and sets current_x
// to 300.
ToolUpdateOutcome filter_step(FilterTool& tool, const ToolContext& context, const ToolSample& sample,
                              std::uint8_t phase) {
  if (phase == 0 || phase == 1) {
    if (!context.panel) return ToolUpdateOutcome::keep_going();
    if (phase == 0) {
      snapshot_view_canvases(tool.preview_snapshot, *context.panel);
      pick_initial(tool.influence, context, sample);
      tool.start_x = sample.x;
    } else {
      restore_view_canvases(tool.preview_snapshot, *context.panel);
    }
    tool.current_x = sample.x;
    draw_filter_preview(tool, context);
    return ToolUpdateOutcome::keep_going();
  }
  OpenCanvasRecorder record;
  record.open(open_canvas_history_record(history_key(ToolVariant::Filter)));
  tool.current_x = sample.x;
  // The amount must be read before start_x and current_x are reset below. Without a panel there is
  // no width to measure against, and the amount is 0.
  const float amount = context.panel ? filter_drag_amount(tool, *context.panel) : 0.0f;
  commit_filter(tool, context, record.get(), amount);
  tool.start_x.reset();
  tool.current_x.reset();
  return finish_with_record(record);
}


// ---- stamp and decal ----

struct SurfacePick {
  Vec3 position;
  Vec3 normal;  // interpolated, not normalised
};

// Finds the surface point under a panel position in the first view, by blending the three corners
// of the triangle that the view stored for that pixel. Returns nothing off the panel, off the
// surface, or when the triangle's indices do not fit the mesh.
std::optional<SurfacePick> pick_surface(const ToolContext& context, float x, float y) {
  if (!context.panel || !context.surface || context.panel->tool_blit_targets.empty()) return std::nullopt;
  const ToolBlitView& view = context.panel->tool_blit_targets.front();
  // Off the panel is no pick: positions no int32 holds included.
  constexpr float kLimit = 2147483648.0f;
  if (!(std::fabs(x) < kLimit && std::fabs(y) < kLimit)) return std::nullopt;
  const model::TriangleMesh& mesh = context.surface->source_mesh;
  const ToolBlitPixel* hit = tool_blit_pixel_at(view, static_cast<std::int32_t>(std::floor(x)),
                                                static_cast<std::int32_t>(std::floor(y)), mesh.triangle_count());
  if (!hit) return std::nullopt;
  const ToolBlitPixel& px = *hit;
  const std::size_t t = px.triangle;
  if (3 * t + 2 >= mesh.indices.size()) return std::nullopt;
  const std::uint32_t i[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]};
  // The third weight is what the other two leave: 0.2 and 0.3 give 0.5.
  const float w[3] = {px.barycentric[0], px.barycentric[1], 1.0f - px.barycentric[0] - px.barycentric[1]};
  SurfacePick pick{};
  for (int c = 0; c < 3; ++c) {
    if (i[c] >= mesh.positions.size()) return std::nullopt;
    const Vec3f& p = mesh.positions[i[c]];
    pick.position += Vec3{p[0], p[1], p[2]} * w[c];
    // Positions are shared and looked up through the index, while normals are read by corner
    // directly, so corner 1 of triangle 4 uses normal 13.
    if (3 * t + c < mesh.normals.size()) {  // one normal per triangle corner
      const Vec3f& n = mesh.normals[3 * t + c];
      pick.normal += Vec3{n[0], n[1], n[2]} * w[c];
    }
  }
  return pick;
}

Vec3f f3(Vec3 v) { return {v.x, v.y, v.z}; }

// Divides by the length without a test, so the input must not be a zero vector.
Vec3 unit(Vec3 v) {
  const float len = std::sqrt(v.length_squared());
  return v * (1.0f / len);
}

// The common start of a stamp or decal dab, with the target colours and full flow. The caller adds
// centre, normal and radius, and a direction if it has one.
BrushDab anchor_dab(const ToolContext& context) {
  BrushDab dab;
  dab.anchor_kind = BrushDab::kNoAnchor;
  dab.colours = dab_colours_for_targets(context.paint_domains, context.domains);
  dab.flow = 1.0f;
  return dab;
}

// Turns a negative panel size into 0, since a plain cast to unsigned would make it huge.
std::uint32_t panel_extent(std::int32_t v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; }

PixelRect dab_screen_rect(const PanelViewState& panel, const BrushDab& d) {
  return model::project_disc_screen_bounds(Vec3{d.centre[0], d.centre[1], d.centre[2]}, panel_extent(panel.render_size[0]),
                                           panel_extent(panel.render_size[1]), panel.blit_camera, d.radius);
}

template <class Tool>
void draw_anchor_preview(const Tool& tool, const ToolContext& context, const BrushDab& dab) {
  // In GpuForward mode no preview is drawn on the view's canvases. The commit has no such test and
  // paints in that mode too.
  if (context.texture_set && context.texture_set->display_mode == model::TextureSetDisplayMode::GpuForward) return;
  if (!context.panel || context.panel->tool_blit_targets.empty()) return;
  PanelViewState& panel = *context.panel;
  const auto kernel = prepare_dab_kernel(dab.shape());
  if (!kernel) return;
  SurfacePass sp = make_surface_pass(&tool.kernel, tool.influence, context, dab.mirror);
  if (!sp.pass->geometry) return;
  // The brush tip's falloff has to be in the pass before a pixel is painted.
  sp.pass->falloff = tool.falloff;
  const PixelRect rect = dab_screen_rect(panel, dab);
  ToolBlitView& view = panel.tool_blit_targets.front();
  const BrushPass& pass = *sp.pass;
  // Walks the dab's bounds on screen, clipped to the panel, instead of the whole panel.
  // paint_preview_pixel gets the triangle filter, so it is not applied here.
  for_each_clipped_pixel(rect.x, rect.y, rect.width, rect.height, panel.render_size[0], panel.render_size[1],
                         [&](std::int32_t c, std::int32_t r) { paint_preview_pixel(pass, *kernel, view, c, r, sp.accepts); });
  finish_preview(panel);
}

template <class Tool>
void commit_anchor(const Tool& tool, const ToolContext& context, CanvasRecorder* recorder,
                   std::span<const BrushDab> dabs) {
  // Each dab gets a pass of its own, because the pass is built for that dab's mirror copy. Missing
  // geometry ends the whole commit, while a dab without a kernel is skipped and the next one is
  // tried.
  for (const BrushDab& d : dabs) {
    SurfacePass sp = make_surface_pass(&tool.kernel, tool.influence, context, d.mirror);
    if (!sp.pass->geometry) return;
    sp.pass->falloff = tool.falloff;
    const StrokeGeometry& g = *sp.pass->geometry;
    std::vector<std::uint32_t> triangles = g.triangles_near(d.centre, d.radius);
    std::erase_if(triangles, [&](std::uint32_t t) {
      // The range test has to stand first, as it guards the lookup in the triangle map. Query
      // index t is translated there, since the filter works on source triangles.
      return t >= g.triangle_count() || (sp.accepts && !sp.accepts(g.triangle_map[t]));
    });
    prepare_commit(context, recorder, sp, triangles);
    const auto kernel = prepare_dab_kernel(d.shape());
    if (!kernel) continue;
    const BrushPass& pass = *sp.pass;
    tbb::parallel_for(std::size_t{0}, triangles.size(),
                      [&](std::size_t i) { paint_triangle_texels(pass, *kernel, triangles[i]); });
    if (context.panel && context.panel->dirty) {
      // Marks the dab's screen bounds instead of the whole panel, so the redraw covers the area
      // that changed.
      const PixelRect r = dab_screen_rect(*context.panel, d);
      model::add_dirty_rect(context.panel->dirty->resample_rects,
                            {static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y),
                             static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height)});
    }
  }
}

// These two overloads let anchor_step serve both tools: the argument's type chooses how the dab is
// placed.
std::optional<BrushDab> place_dab(StampTool& tool, const ToolContext& context, float x, float y) {
  return place_stamp_dab(tool.anchor, context, x, y);
}
std::optional<BrushDab> place_dab(DecalTool& tool, const ToolContext& context, float x, float y) {
  return place_decal_dab(tool, context, x, y);
}

// Phases 0 and 1 place a dab at the pointer, mirror it and preview the copies; a later phase
// places it once more and paints it. In phase 1 the restore runs even if no dab can be placed, so
// dragging off the surface removes the preview.
template <class Tool>
ToolUpdateOutcome anchor_step(Tool& tool, const ToolContext& context, const ToolSample& sample, std::uint8_t phase) {
  if (phase == 0 || phase == 1) {
    if (!context.panel) return ToolUpdateOutcome::keep_going();
    if (phase == 0) {
      snapshot_view_canvases(tool.preview_snapshot, *context.panel);
      pick_initial(tool.influence, context, sample);
    } else {
      restore_view_canvases(tool.preview_snapshot, *context.panel);
    }
    if (const std::optional<BrushDab> dab = place_dab(tool, context, sample.x, sample.y)) {
      const BrushDab one[] = {*dab};
      for (const BrushDab& d : mirror_brush_dabs(one, mirror_transforms(context))) draw_anchor_preview(tool, context, d);
    }
    return ToolUpdateOutcome::keep_going();
  }
  OpenCanvasRecorder record;
  record.open(open_canvas_history_record(history_key(ToolVariant::Stamp)));
  const std::optional<BrushDab> dab = place_dab(tool, context, sample.x, sample.y);
  if (!dab) return ToolUpdateOutcome::finished();  // the record's folder goes with it
  const BrushDab one[] = {*dab};
  commit_anchor(tool, context, record.get(), mirror_brush_dabs(one, mirror_transforms(context)));
  return finish_with_record(record);
}

}  // namespace

// The first pick that hits the surface fixes the anchor, and later ones set size and direction
// from it. With the anchor at (0, 0, 0), a pick at (3, 4, 0) gives radius 5 and direction (0.6,
// 0.8, 0). The first call measures from the anchor to itself, so its radius is 0 and it has no
// direction. The anchor stays until something outside this function resets it.
std::optional<BrushDab> place_stamp_dab(StampAnchor& anchor, const ToolContext& context, float x, float y) {
  const std::optional<SurfacePick> pick = pick_surface(context, x, y);
  if (!pick) return std::nullopt;
  if (!anchor.position) {
    anchor.position = f3(pick->position);
    anchor.panel_position = model::Vec2f{x, y};
    anchor.normal = f3(unit(pick->normal));
  } else if (!anchor.normal || !anchor.panel_position) {
    return std::nullopt;
  }
  const Vec3 a{(*anchor.position)[0], (*anchor.position)[1], (*anchor.position)[2]};
  const Vec3 d = pick->position - a;
  const float r = std::sqrt(d.length_squared());
  BrushDab dab = anchor_dab(context);
  dab.centre = *anchor.position;
  dab.normal = *anchor.normal;
  // At a near-zero distance the division would give no usable direction, so the flag is left
  // unset.
  if (r > 1e-6f) {
    dab.direction_flag = 1;
    dab.direction = f3(d * (1.0f / r));
  }
  dab.screen = *anchor.panel_position;
  dab.radius = r;
  return dab;
}

// Places a dab on the picked point, with the radius taken from the environment for the current
// content. In Fixed mode the direction is (0, 1, 0); otherwise it follows the pointer's movement,
// kept in the tool from call to call.
std::optional<BrushDab> place_decal_dab(DecalTool& tool, const ToolContext& context, float x, float y) {
  const std::optional<SurfacePick> pick = pick_surface(context, x, y);
  if (!pick) return std::nullopt;
  BrushDab dab = anchor_dab(context);
  if (tool.orientation_mode.value == OrientationMode::Fixed) {
    dab.direction_flag = 1;
    dab.direction = {0, 1, 0};
  } else {
    if (!tool.last_rake_position) {
      tool.last_rake_position = model::Vec2f{x, y};
    } else {
      const float mx = x - (*tool.last_rake_position)[0];
      const float my = y - (*tool.last_rake_position)[1];
      const float d = std::sqrt(mx * mx + my * my);
      // The reference moves on only after more than 3 pixels, so small jitter does not turn the
      // decal and slow movement still adds up. Two steps of 2 pixels along a line measure 2, then
      // 4, and the second one updates the direction.
      if (d > 3.0f) {
        tool.last_rake_position = model::Vec2f{x, y};
        const PanelViewState& panel = *context.panel;
        const std::uint32_t w = panel_extent(panel.render_size[0]);
        const std::uint32_t h = panel_extent(panel.render_size[1]);
        const Vec3 p0 = model::unproject_pixel_at_depth(panel.blit_camera, pick->position, w, h, x, y);
        // The second point lies one pixel along the movement, at the same depth as the pick. A
        // move of (3, 4) has d = 5 and shifts it by (0.6, 0.8). The difference of the two points
        // is the movement's direction in space.
        const Vec3 p1 = model::unproject_pixel_at_depth(panel.blit_camera, pick->position, w, h, x + mx / d, y + my / d);
        const Vec3 step = p1 - p0;
        // A step too short to normalise keeps the direction from before.
        if (std::sqrt(step.length_squared()) > 1e-6f) tool.rake_direction = f3(unit(step));
      }
    }
    // Until the first long enough move there is no rake direction, and the dab goes out without
    // one.
    if (tool.rake_direction) {
      dab.direction_flag = 1;
      dab.direction = *tool.rake_direction;
    }
  }
  const ToolEnvironment env = context.environment ? *context.environment : ToolEnvironment{};
  const auto content = static_cast<std::size_t>(context.content);
  dab.centre = f3(pick->position);
  dab.normal = f3(unit(pick->normal));
  dab.screen = {x, y};
  // A content index outside the radius table gives a radius of 0.
  dab.radius = content < env.radius.size() ? env.radius[content] : 0.0f;
  return dab;
}

void draw_gradient_preview(const GradientTool& tool, const ToolContext& context, std::size_t mirror,
                           const Mat4& transform) {
  if (tool.start.tag == GradientPoint::kUnpicked || tool.end.tag == GradientPoint::kUnpicked) return;
  if (!context.panel || context.panel->tool_blit_targets.empty()) return;
  const GradientPoint s = mirror_gradient_point(tool.start, transform);
  const GradientPoint e = mirror_gradient_point(tool.end, transform);
  const GradientViewport vp = first_view_viewport(*context.panel);
  const SurfacePass sp = make_surface_pass(&tool.kernel, tool.influence, context, static_cast<std::uint32_t>(mirror));
  const BrushPass& pass = *sp.pass;
  std::vector<model::CanvasStorage>& canvases = context.panel->tool_blit_targets.front().canvases;
  for_each_preview_pixel(sp, *context.panel, [&](const SurfacePoint& p, const Vec3f& normal) {
    const float influence = brush_influence(pass.influence, pass.influence_env, sp.kernel.mirror, p.position, normal);
    if (!(influence > 0.0f)) return;
    const float strength = influence * gradient_factor(tool, p.position, vp, s, e);
    for (std::size_t k = 0; k < pass.targets.size(); ++k) {
      // The view's canvases are indexed by domain, not by position in the target list. A target
      // with domain index 3 needs at least four canvases, or it is left out.
      const std::uint64_t d = pass.targets[k].domain_index;
      if (d < canvases.size()) paint_canvas_texel(pass, sp.kernel, k, canvases[d], p, normal, strength);
    }
  });
  finish_preview(*context.panel);
}

void draw_shape_clip_preview(const ShapeClipTool& tool, const ToolContext& context, std::size_t mirror) {
  if (context.texture_set && context.texture_set->display_mode == model::TextureSetDisplayMode::GpuForward) return;
  if (!context.panel || mirror >= context.panel->tool_blit_targets.size()) return;
  const std::vector<model::Vec2f> outline = tool.shape.outline();
  if (outline.size() < 3) return;
  const ToolBlitView& view = context.panel->tool_blit_targets[mirror];
  const Mat4 vp = view_projection(view);
  const std::array<std::int32_t, 2> resolution = view.resolution;
  const SurfacePass sp = make_surface_pass(&tool.kernel, tool.influence, context, static_cast<std::uint32_t>(mirror));
  const BrushPass& pass = *sp.pass;
  // The outline is tested through the mirror's view, but the pixels are drawn in the first view.
  // For mirror 1, a pixel of the first view is painted when its surface point, seen through view
  // 1, falls inside the outline. The copies therefore show up together in one view.
  std::vector<model::CanvasStorage>& canvases = context.panel->tool_blit_targets.front().canvases;
  for_each_preview_pixel(sp, *context.panel, [&](const SurfacePoint& p, const Vec3f& normal) {
    const Vec2 q = project_to_panel_pixel(vp, p.position, resolution[0], resolution[1]);
    if (!point_in_outline(outline, q.x, q.y)) return;
    const float s = brush_influence(pass.influence, pass.influence_env, sp.kernel.mirror, p.position, normal);
    if (!(s > 0.0f)) return;
    for (std::size_t k = 0; k < pass.targets.size(); ++k) {
      const std::uint64_t d = pass.targets[k].domain_index;
      if (d < canvases.size()) paint_canvas_texel(pass, sp.kernel, k, canvases[d], p, normal, s);
    }
  });
  finish_preview(*context.panel);
}

// Keeps the triangles whose screen box overlaps the outline's box. It may keep a triangle that
// misses the outline itself, so callers still have to test each texel. A candidate without three
// corners in the position list is dropped.
std::vector<std::uint32_t> cull_triangles_to_outline(std::span<const std::uint32_t> candidates,
                                                     std::span<const Vec3> positions, const Mat4& vp,
                                                     std::array<std::int32_t, 2> resolution,
                                                     std::span<const model::Vec2f> outline) {
  float box_min[2] = {INFINITY, INFINITY};
  float box_max[2] = {-INFINITY, -INFINITY};
  for (const model::Vec2f& q : outline) {
    for (int a = 0; a < 2; ++a) {
      box_min[a] = std::fmin(box_min[a], q[a]);
      box_max[a] = std::fmax(box_max[a], q[a]);
    }
  }
  // An empty view cannot project anything, so finite starts out false and the candidates are kept
  // without a test.
  const bool drawable = resolution[0] >= 1 && resolution[1] >= 1;
  // Half the distance between the first and last pixel centre. A width of 101 gives sx = 50, so
  // -1, 0 and 1 land on 0, 50 and 100. The y axis is flipped below, putting 1 at row 0.
  const float sx = 0.5f * static_cast<float>(std::max(resolution[0] - 1, 1));
  const float sy = 0.5f * static_cast<float>(std::max(resolution[1] - 1, 1));
  std::vector<std::uint32_t> out;
  out.reserve(candidates.size());
  for (const std::uint32_t t : candidates) {
    if (3 * std::size_t{t} + 2 >= positions.size()) continue;
    float lo[2] = {INFINITY, INFINITY};
    float hi[2] = {-INFINITY, -INFINITY};
    bool finite = drawable;
    for (std::size_t c = 0; c < 3 && finite; ++c) {
      const Vec3& p = positions[3 * std::size_t{t} + c];
      const Vec4 clip = mat4_mul_vec4(vp, Vec4{p.x, p.y, p.z, 1.0f});
      if (!(std::fabs(clip.w) >= 1e-6f)) {
        finite = false;
        break;
      }
      // Unclamped, unlike project_to_panel_pixel: a triangle beyond the panel's edge must not
      // be pulled onto it.
      const float at[2] = {(clip.x / clip.w + 1.0f) * sx, (1.0f - clip.y / clip.w) * sy};
      for (int a = 0; a < 2; ++a) {
        if (!std::isfinite(at[a])) finite = false;
        // fmin and fmax pass over NaN, so a bad corner would not show in the box; the isfinite
        // test above records it.
        lo[a] = std::fmin(lo[a], at[a]);
        hi[a] = std::fmax(hi[a], at[a]);
      }
    }
    // A corner that does not project leaves the triangle to the per-texel test.
    if (!finite || (lo[0] < box_max[0] && hi[0] > box_min[0] && lo[1] < box_max[1] && hi[1] > box_min[1]))
      out.push_back(t);
  }
  return out;
}

// Applies the current drag amount to the first view's canvases. They must hold the restored
// snapshot, or the filter would be applied to its own earlier result.
void draw_filter_preview(const FilterTool& tool, const ToolContext& context) {
  if (context.texture_set && context.texture_set->display_mode == model::TextureSetDisplayMode::GpuForward) return;
  if (!context.panel || context.panel->tool_blit_targets.empty()) return;
  const float amount = filter_drag_amount(tool, *context.panel);
  const SurfacePass sp = make_surface_pass(nullptr, tool.influence, context, 0);
  const BrushPass& pass = *sp.pass;
  const FilterMode mode = tool.mode.value;
  std::vector<model::CanvasStorage>& canvases = context.panel->tool_blit_targets.front().canvases;
  for_each_preview_pixel(sp, *context.panel, [&](const SurfacePoint& p, const Vec3f& normal) {
    const float s = brush_influence(pass.influence, pass.influence_env, 0, p.position, normal);
    if (!(s > 0.0f)) return;
    for (const PaintTarget& t : pass.targets)
      if (t.domain_index < canvases.size())
        filter_canvas_texel(canvases[t.domain_index], mode, p.x, p.y, s * amount, sp.kernel.flow);
  });
  finish_preview(*context.panel);
}

// The entry point for pointer samples. A throttled sample returns before the tool's step runs, so
// it changes neither the tool's shape nor the preview. Tools not handled in the switch are
// reported as finished.
ToolUpdateOutcome update_preview_tool(ToolState& state, const ToolContext& context, const ToolSample& sample,
                                      const ThrottleClock& clock) {
  const std::uint8_t phase = sample_phase(sample);
  if (InputThrottle* throttle = throttle_of(state)) {
    // A clock passed in replaces the steady one, which lets the caller control the throttle's
    // time.
    const Duration now = clock ? clock() : monotonic_now();
    if (!throttle_accepts(*throttle, phase, {sample.x, sample.y}, now)) return ToolUpdateOutcome::keep_going();
  }
  // This stands after the throttle, so a sample in phase 2 still becomes the throttle's new
  // reference.
  if (phase == 2) return ToolUpdateOutcome::keep_going();
  switch (state.variant()) {
    case ToolVariant::Gradient:
      return gradient_step(state.get<ToolVariant::Gradient>(), context, sample, phase);
    case ToolVariant::ShapeClip:
      return shape_clip_step(state.get<ToolVariant::ShapeClip>(), context, sample, phase);
    case ToolVariant::Filter:
      return filter_step(state.get<ToolVariant::Filter>(), context, sample, phase);
    case ToolVariant::Stamp:
      return anchor_step(state.get<ToolVariant::Stamp>(), context, sample, phase);
    case ToolVariant::Decal:
      return anchor_step(state.get<ToolVariant::Decal>(), context, sample, phase);
    default:
      return ToolUpdateOutcome::finished();
  }
}

}  // namespace orvel
