#include "core/state/tool/brush_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/state/tool/pending_paint.h"
#include "state/tool/dab_texels.h"

namespace orvel {

namespace {

// Whether brush_influence gives exactly 1 everywhere for the dab's mirror copy.
bool influence_is_unit(const BrushPass& pass, std::uint32_t mirror) {
  const SurfaceInfluenceProvider& inf = pass.influence;
  const InfluenceEnvironment& env = pass.influence_env;
  if (inf.use_stencil.value && env.stencil) return false;
  if (inf.use_front_facing.value) return false;
  if (inf.use_initial_normal.value && mirror < inf.initial_normals.size() &&
      (inf.initial_normals[mirror].present & 1u))
    return false;
  return !(inf.use_triplanar.value && env.triplanar_mask);
}

}  // namespace

DabSetup dab_setup(const BrushPass& pass, const DabKernel& kernel) {
  DabSetup d;
  d.paint = texel_paint(pass);
  d.seed = kernel.seed + kernel.mirror * 3266489909u;
  const bool erase = pass.kernel.surface_operation.value == SurfaceOperation::Erase;
  const PaintColorSource source = pass.kernel.paint_color_source.value;
  const SurfaceInfluenceProvider& inf = pass.influence;
  d.unit_influence = influence_is_unit(pass, kernel.mirror);
  d.needs_normal = inf.use_front_facing.value || inf.use_initial_normal.value ||
                   (inf.use_triplanar.value && pass.influence_env.triplanar_mask) ||
                   (!erase && source == PaintColorSource::Triplanar);
  for (std::size_t k = 0; k < pass.targets.size(); ++k) {
    if (!pass.targets[k].canvas) continue;
    DabTarget t;
    t.canvas = pass.targets[k].canvas;
    t.index = k;
    t.per_texel_source = !erase && source != PaintColorSource::ActiveColor;
    if (!erase && !t.per_texel_source) t.source = k < kernel.colours.size() ? kernel.colours[k] : Color{};
    t.dither = k < pass.dithering.size() && pass.dithering[k] != 0;
    d.per_texel_source = d.per_texel_source || t.per_texel_source;
    d.targets.push_back(t);
  }
  return d;
}

namespace {

// Visits the texels of expanded triangle `triangle`: its list in `lists` when that holds one,
// else a fresh scan in the same order; either way only the rows and columns that can lie
// under the dab.
template <class Visit>
void visit_triangle_texels(const BrushPass& pass, const CachedLists* lists, const DabKernel& kernel,
                           const TriangleFrame& frame, std::uint32_t triangle, Visit&& visit) {
  const std::uint32_t w = pass.cache->resolution[0];
  const std::uint32_t h = pass.cache->resolution[1];
  model::Vec2f uv[3];
  pass.geometry->uv_triangle(triangle, uv);
  const auto ellipse = DabTexelEllipse::of(frame, uv, w, h, kernel);
  if (lists && triangle < lists->size() && !(*lists)[triangle].empty()) {
    const std::vector<TexelRecord>& list = (*lists)[triangle];
    if (ellipse && stays_on_layer(uv)) {
      visit_records_in_ellipse(list, *ellipse, visit);
    } else {
      for (const TexelRecord& r : list) visit(r);
    }
    return;
  }
  if (w == 0 || h == 0) return;
  const auto width = static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX));
  const auto height = static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX));
  if (ellipse) {
    scan_triangle_texels(uv, width, height, visit, [&](std::int64_t y) { return ellipse->columns(y); });
  } else {
    scan_triangle_texels(uv, width, height, visit);
  }
}

// Paints one triangle's texels under the dab. `tip` is the tip falloff (AnyTip or RoundTip);
// the caller fixes its kind for the dab.
template <class Tip>
void paint_triangle_with(const BrushPass& pass, const CachedLists* lists, const DabKernel& kernel,
                         const DabSetup& setup, std::uint32_t triangle, const Tip& tip) {
  const StrokeGeometry& g = *pass.geometry;
  if (triangle >= g.triangle_count()) return;
  const TriangleFrame frame(g, triangle);
  TexelRun run(pass, kernel, setup, frame, g);
  if (setup.unit_influence) {
    // Records are gathered so that the tip can work out several at once (StrongTexel, unlike
    // TexelRecord, leaves the buffer uninitialised).
    std::array<StrongTexel, TexelRun::kSize> batch;
    std::size_t n = 0;
    auto settle = [&] {
      tip.strengths(frame, std::span(batch.data(), n));
      for (std::size_t i = 0; i < n; ++i)
        if (batch[i].strength > 0.0f && std::isfinite(batch[i].strength)) run.add(batch[i].record(), batch[i].strength);
      n = 0;
    };
    visit_triangle_texels(pass, lists, kernel, frame, triangle, [&](const TexelRecord& r) {
      batch[n++] = {r.w0, r.w1, r.x, r.y, 0.0f};
      if (n == batch.size()) settle();
    });
    settle();
  } else {
    visit_triangle_texels(pass, lists, kernel, frame, triangle, [&](const TexelRecord& r) {
      const Vec3f position = frame.position(r);
      const float t = tip(position);
      if (!(t > 0.0f)) return;
      const SurfacePoint p = frame.point(r, position);
      const Vec3f normal = setup.needs_normal ? g.source_normal(frame.source, p.b0, p.b1) : Vec3f{};
      const float s = brush_influence(pass.influence, pass.influence_env, kernel.mirror, p.position, normal) * t;
      if (s > 0.0f && std::isfinite(s)) run.add(r, s);
    });
  }
  run.flush();
}

// Runs paint(lists, triangle) for each triangle on pool tasks, with the raster cache's lists
// (none when the cache is off) under one read lock per chunk of triangles.
template <class Paint>
void for_each_triangle_on_pool(const BrushPass& pass, std::span<const std::uint32_t> triangles, Paint&& paint) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, triangles.size()), [&](const auto& range) {
    if (!pass.cache->enabled) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) paint(nullptr, triangles[i]);
      return;
    }
    auto lists = pass.cache->lists.read();
    if (!lists) return;  // poisoned: the triangles are skipped
    for (std::size_t i = range.begin(); i != range.end(); ++i) paint(&**lists, triangles[i]);
  });
}

// Runs f.template operator()<S>() with S the falloff shape.
template <class F>
void with_falloff_shape(FalloffShape shape, F&& f) {
  switch (shape) {
    case FalloffShape::Constant: f.template operator()<FalloffShape::Constant>(); break;
    case FalloffShape::Smooth: f.template operator()<FalloffShape::Smooth>(); break;
    case FalloffShape::SquareRoot: f.template operator()<FalloffShape::SquareRoot>(); break;
    case FalloffShape::Sphere: f.template operator()<FalloffShape::Sphere>(); break;
    case FalloffShape::Power: f.template operator()<FalloffShape::Power>(); break;
    default: f.template operator()<FalloffShape::SharpPower>(); break;
  }
}

// The dab over the given triangles, each on a pool task.
void paint_dab_triangles(const BrushPass& pass, const DabKernel& kernel, std::span<const std::uint32_t> triangles) {
  // Neither a non-finite flow nor a dab without targets reaches a texel.
  if (!std::isfinite(kernel.flow)) return;
  const DabSetup setup = dab_setup(pass, kernel);
  if (setup.targets.empty()) return;
  auto each = [&](const auto& tip) {
    for_each_triangle_on_pool(pass, triangles, [&](const CachedLists* lists, std::uint32_t t) {
      paint_triangle_with(pass, lists, kernel, setup, t, tip);
    });
  };
  if (is_round_tip(pass.falloff, pass.tip)) {
    const float hardness = pass.falloff.hardness.value;
    if (paints_from_records(pass, setup)) {
      // Taken for the dab and put back, so that a nested dab on this thread gets its own.
      static thread_local DabPlaneScratch kept;
      DabPlaneScratch scratch = std::move(kept);
      with_falloff_shape(pass.falloff.shape.value, [&]<FalloffShape S>() {
        const RoundTip<S> tip{kernel, hardness};
        const auto alone = paint_dab_planes(pass, kernel, setup, triangles, tip, scratch);
        const auto rest = paint_dab_texel_map(pass, kernel, setup, alone, tip, scratch.unmapped);
        for_each_triangle_on_pool(pass, rest, [&](const CachedLists* lists, std::uint32_t t) {
          paint_triangle_records(pass, lists, kernel, setup, t, tip);
        });
      });
      kept = std::move(scratch);
      return;
    }
    with_falloff_shape(pass.falloff.shape.value, [&]<FalloffShape S>() { each(RoundTip<S>{kernel, hardness}); });
    return;
  }
  each(AnyTip{pass, kernel});
}

}  // namespace

PendingPaint& pending_layer_paint() {
  static PendingPaint pending;
  return pending;
}

const BrushImage& BrushPass::colour_image(std::size_t k) const {
  static const PlaceholderBrushImage placeholder;
  return k < colour_images.size() && colour_images[k] ? *colour_images[k] : placeholder;
}

void paint_triangle_texels(const BrushPass& pass, const DabKernel& kernel, std::uint32_t triangle) {
  paint_dab_triangles(pass, kernel, std::span(&triangle, 1));
}

void process_raster_cache_job(const PaintStrokeJob& job, const BrushPass& pass, const DisplayTileTarget& tiles) {
  if (pass.targets.empty() || !pass.geometry || !pass.cache) return;
  const StrokeGeometry& g = *pass.geometry;
  RasterCache& cache = *pass.cache;
  if (auto lists = cache.lists.write(); lists && cache.enabled) {
    auto& entries = **lists;
    if (entries.size() < g.triangle_count()) entries.resize(g.triangle_count());
    std::vector<std::uint32_t> missing;
    for (std::uint32_t t : job.triangles)
      if (t < entries.size() && entries[t].empty()) missing.push_back(t);
    // A triangle listed twice must not be scanned by two tasks into one entry.
    std::ranges::sort(missing);
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    const std::uint32_t w = cache.resolution[0], h = cache.resolution[1];
    tbb::parallel_for(std::size_t{0}, missing.size(), [&](std::size_t i) {
      model::Vec2f uv[3];
      g.uv_triangle(missing[i], uv);
      entries[missing[i]] = rasterize_triangle_to_texels(uv, static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX)),
                                                         static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX)));
    });
  }
  mark_triangle_display_tiles_dirty(tiles, g, job.triangles);
  const auto kernel = prepare_dab_kernel(job.dab.shape());
  if (!kernel) return;
  paint_dab_triangles(pass, *kernel, job.triangles);
}

}  // namespace orvel
