/*
 * Fills the topology element under the pointer, one pointer position at a time. fill_step unites
 * the elements picked in the mirror views, keeps the source triangles that tool.visited does not
 * hold yet, and maps them to expanded triangles. Those that pass the influence test go to the
 * history recorder first and are then painted in parallel through fill_triangle. tool.visited is
 * the state carried from step to step, so a pointer resting on one element does not paint it
 * again.
 */
#include "core/state/tool/fill_tool.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/model/dirty_region.h"
#include "core/state/tool/brush_dab.h"
#include "core/state/tool/topology_pick.h"

namespace orvel {
namespace {

// Each enabled axis doubles the number of views: two axes give 1 << 2 = 4, and none gives 1, so
// the plain view is still picked.
std::size_t symmetry_copies(const model::MeshSurface& surface) {
  std::size_t axes = 0;
  for (bool on : surface.symmetry.axis) axes += on ? 1 : 0;
  return std::size_t{1} << axes;
}

// The picked elements of every mirror view, united.
TriangleSet picked_elements(const FillTool& tool, const ToolContext& context, float x, float y) {
  TriangleSet picked;
  const model::MeshSurface& surface = *context.surface;
  const std::span<const TriangleIsland> topology =
      context.surface_runtime ? context.surface_runtime->triangle_islands.span() : std::span<const TriangleIsland>{};
  const std::size_t copies = symmetry_copies(surface);
  for (std::size_t j = 0; j < copies; ++j) {
    // j selects the mirror view. A view where the pointer misses the surface adds nothing, and the
    // other views still count.
    const auto t = pick_surface_triangle(*context.panel, context.content, context.texture_set, surface, x, y, j);
    if (t) merge_triangle_sets(picked, collect_topology_element(tool.element.value, topology, *t));
  }
  return picked;
}

// The members of `picked` the stroke has not filled yet, now added to `visited`.
TriangleSet take_new_triangles(TriangleSet& visited, TriangleSet&& picked) {
  // With nothing visited, all of the picked set is new, so it is copied into visited and handed
  // back without a test per triangle.
  if (visited.empty()) {
    visited.reserve(picked.length());
    picked.for_each([&](std::uint32_t t) { visited.insert(t); });
    return std::move(picked);
  }
  TriangleSet fresh(picked.length());
  picked.for_each([&](std::uint32_t t) {
    // insert reports whether the triangle was new, which does the test and the update in one go:
    // visited {4, 5} with picked {5, 6} returns {6} and leaves {4, 5, 6}.
    if (visited.insert(t)) fresh.insert(t);
  });
  return fresh;
}

// The caller must have checked context.surface and context.surface_runtime, which are dereferenced
// here without a test. The pass keeps a bare pointer to the expanded geometry, so the runtime must
// outlive it.
void prepare_pass(FillPass& pass, const FillTool& tool, const ToolContext& context) {
  BrushPass& p = pass.paint;
  p.targets = context.paint_domains;
  for (const PaintTarget& t : p.targets) {
    const model::Domain* d = context.domains ? context.domains->domain(t.domain_index) : nullptr;
    // A target whose domain is not found still pushes 0, which keeps dithering index for index
    // with p.targets.
    p.dithering.push_back(d && d->stochastic_dithering ? 1 : 0);
  }
  p.kernel = tool.kernel;
  p.influence = tool.influence;
  p.environment = context.environment;
  // The pass keeps the environment alive, and with it the slot images it points at.
  if (const ToolEnvironment* env = context.environment.get()) {
    for (const auto& image : env->colour_images) p.colour_images.push_back(image.get());
  }
  p.influence_env = influence_environment(context);
  pass.expanded = &context.surface_runtime->expanded;
  const model::TriangleMesh& mesh = context.surface->source_mesh;
  pass.normals.source_positions = mesh.positions;
  pass.normals.source_normals = mesh.normals;
  pass.normals.source_indices = mesh.indices;
  // One kernel with mirror 0 serves the whole fill, because the mirrored picks are already united
  // into one triangle set.
  pass.kernel = build_surface_dab_kernel(context.environment.get(), context.paint_domains, context.domains, 0);
  pass.resolution = context.layer_resolution;
}

void mark_whole_panel(PanelViewState& panel) {
  if (panel.dirty) model::add_dirty_rect(panel.dirty->resample_rects, panel.whole_rect());
}

}  // namespace

DabKernel build_surface_dab_kernel(const ToolEnvironment* environment, std::span<const PaintTarget> targets,
                                   const model::DomainContainer* domains, std::uint32_t mirror) {
  // Static, so that env can refer to it when no environment is given.
  static const ToolEnvironment kDefaults;
  const ToolEnvironment& env = environment ? *environment : kDefaults;
  DabKernel k;
  k.local_to_world = model::kIdentity4;
  k.world_to_local = model::kIdentity4;
  k.colours = dab_colours_for_targets(targets, domains);
  k.centre = {0, 0, 0};
  k.flow = env.flow;
  // A radius_mode beyond the table gives radius 0 instead of reading past its end.
  k.radius = env.radius_mode < env.radius.size() ? env.radius[env.radius_mode] : 0.0f;
  k.seed = next_dab_seed();
  k.mirror = mirror;
  return k;
}

// Runs on several threads at once, so it only reads the shared pass and painter. e counts expanded
// triangles, not source triangles.
void fill_triangle(const FillPass& pass, const InfluencePainter& painter, std::uint32_t e) {
  const auto [width, height] = pass.resolution;
  if (width < 1 || height < 1 || !pass.expanded) return;
  const model::ExpandedGeometry& g = *pass.expanded;
  // Widened before use as an index, since 3 * e could wrap in 32 bits. Corners lie three to a
  // triangle: e = 2 reads entries 6, 7 and 8.
  const std::size_t c = 3 * std::size_t{e};
  // A triangle without its whole row in every table cannot be painted.
  if (e >= g.triangle_map.size() || c + 2 >= std::min({g.query_positions.size(), g.barycentrics.size(), g.query_uvs.size()}))
    return;
  const Vec3 v[3] = {g.query_positions[c], g.query_positions[c + 1], g.query_positions[c + 2]};
  const Vec2 b[3] = {g.barycentrics[c], g.barycentrics[c + 1], g.barycentrics[c + 2]};
  const model::Vec2f uv[3] = {{g.query_uvs[c].x, g.query_uvs[c].y},
                              {g.query_uvs[c + 1].x, g.query_uvs[c + 1].y},
                              {g.query_uvs[c + 2].x, g.query_uvs[c + 2].y}};
  // triangle_map leads from the expanded triangle back to its source triangle, which the painter
  // receives beside the expanded corners.
  painter.paint_triangle(v, b, g.triangle_map[e], uv, pass.resolution);
}

// One step of the stroke. Without a panel nothing happens; without a surface or its runtime the
// painting is skipped but the panel is still marked.
void fill_step(FillTool& tool, const ToolContext& given, float x, float y) {
  if (!given.panel) return;
  // A UV panel shows the canvas plane, yet fill works on the document's surface there: it
  // picks the triangle whose UVs lie under the pointer and fills that triangle's element.
  std::optional<ToolContext> in_uv;
  if (given.content == model::ViewportSceneContent::Uv2d && given.document_surface) {
    // A copy, because the given context is const. Surface and runtime are swapped together, since
    // triangle numbers picked on one index the tables of the other.
    in_uv.emplace(given);
    in_uv->surface = given.document_surface;
    in_uv->surface_runtime = given.document_runtime;
  }
  const ToolContext& context = in_uv ? *in_uv : given;
  if (context.surface && context.surface_runtime) {
    const model::MeshSurface& surface = *context.surface;
    const model::ExpandedGeometry& expanded = context.surface_runtime->expanded;
    // Triangles enter visited before the influence test below, so one that is rejected is not
    // tried again while visited holds it.
    const TriangleSet fresh = take_new_triangles(tool.visited, picked_elements(tool, context, x, y));
    const std::vector<std::uint32_t> covered =
        expanded_triangles_of_sources(expanded, surface.source_mesh.triangle_count(), fresh);

    FillPass pass;
    prepare_pass(pass, tool, context);
    const std::span<const TriangleIsland> topology = context.surface_runtime->triangle_islands.span();
    std::vector<std::uint32_t> accepted;
    accepted.reserve(covered.size());
    for (std::uint32_t e : covered) {
      if (tool.influence.accepts_triangle(pass.paint.influence_env.view_directions, surface, topology,
                                          expanded.triangle_map[e]))
        accepted.push_back(e);
    }

    // Must come before the parallel paint, so that the recorder sees the pages while they are
    // still unpainted by this step.
    if (CanvasRecorder* recorder = tool.history.get(); recorder && !accepted.empty())
      record_triangle_pages(context, *recorder, expanded.query_uvs.span(), accepted);
    if (context.texture_set && context.texture_set->display_mode == model::TextureSetDisplayMode::GpuForward &&
        context.texture_set_runtime) {
      StrokeGeometry uvs;
      uvs.query_uvs = expanded.query_uvs;
      uvs.query_indices = expanded.query_indices;
      const DisplayTileTarget tiles{model::TextureSetDisplayMode::GpuForward,
                                    context.texture_set_runtime->display_resolution,
                                    context.texture_set_runtime->display_tile_dirty.get()};
      // covered includes all of accepted, so no painted triangle is left without its tiles marked.
      mark_triangle_display_tiles_dirty(tiles, uvs, covered);
    }
    const InfluencePainter painter(pass.paint, pass.kernel, pass.normals);
    // Grain size 1 lets the work split down to single triangles. The call returns after the last
    // one is done, so the locals captured by reference stay alive throughout.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, accepted.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i)
                          fill_triangle(pass, painter, accepted[i]);
                      });
  }
  mark_whole_panel(*context.panel);
}

}  // namespace orvel
