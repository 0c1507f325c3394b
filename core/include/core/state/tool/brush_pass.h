#pragma once

// Texel-space painting of one brush dab: the per-stroke raster cache of triangle texel lists,
// the parallel paint pass over a dab's triangles, the display tile marking, and the preview
// of a dab in the panel's screen canvases. Everything a pass reads is owned or shared by the
// pass itself, so a worker thread can run it while the main thread goes on.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/rw_lock.h"
#include "core/data/bit_vec.h"
#include "core/model/enums.h"
#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "core/model/texture_set_runtime.h"
#include "core/state/tool/active_tool.h"
#include "core/state/tool/brush_dab.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/tool/paint_raster.h"
#include "mathlib/bvh.h"

namespace orvel {

// Per expanded triangle, its texels once scanned (empty: not yet). Filled under the write
// lock, read under read locks by the tasks of a pass. Disabled caches stay empty.
struct TexelSurfaceMap;
struct RasterCache {
  RwLock<std::vector<std::vector<TexelRecord>>> lists;
  model::UVec2 resolution{};
  bool enabled = true;
  // Per texel of the layer, the triangle over it and its surface position, made as the dabs
  // reach the triangles; held whole by one dab at a time. None while no dab has made it.
  std::mutex surface_map_lock;
  std::shared_ptr<TexelSurfaceMap> surface_map;

  RasterCache(model::UVec2 size, bool on) : resolution(size), enabled(on) {}
};

// The surface arrays a stroke paints on, shared with (not borrowed from) the surface, so a
// worker may keep them while the main thread replaces the surface's geometry.
struct StrokeGeometry {
  model::SharedArray<Vec3> query_positions;  // three per expanded triangle
  model::SharedArray<Vec2> query_uvs;        // three per expanded triangle
  model::SharedArray<std::uint32_t> query_indices;
  model::SharedArray<BvhNode> bvh_nodes;
  model::SharedArray<std::uint32_t> bvh_leaf_entries;
  model::SharedArray<std::uint32_t> triangle_map;  // expanded triangle -> source triangle
  model::SharedArray<Vec2> barycentrics;           // per expanded corner: source weights of corners 0, 1
  model::SharedArray<model::Vec3f> source_positions;
  model::SharedArray<model::Vec3f> source_normals;
  model::SharedArray<std::uint32_t> source_indices;
  model::SharedArray<model::Vec2f> source_uvs;  // three per source triangle

  std::size_t triangle_count() const { return query_indices.size() / 3; }
  std::size_t source_triangle_count() const { return source_indices.size() / 3; }
  // Expanded triangles whose closest point lies within `radius` of `centre`.
  std::vector<std::uint32_t> triangles_near(const model::Vec3f& centre, float radius) const;
  // The UV corners of expanded triangle t (which must exist).
  void uv_triangle(std::uint32_t t, model::Vec2f (&uv)[3]) const;
  // Source triangle t's corner normals weighted by (b0, b1, 1 - b0 - b1); zero without normals.
  model::Vec3f source_normal(std::uint32_t t, float b0, float b1) const;

  // The stroke's copy of the surface's geometry: only the two small tables are copied.
  static std::shared_ptr<const StrokeGeometry> of(const model::MeshSurface& surface,
                                                  const model::SurfaceRuntime* runtime);
};

// Where display tiles are marked: nothing unless the mode is GpuForward and a bit vector is
// given. The bit vector must outlive the marking calls (main thread only in GpuForward).
struct DisplayTileTarget {
  model::TextureSetDisplayMode mode = model::TextureSetDisplayMode::CpuDeferred;
  model::UVec2 size{};
  model::DisplayTileDirty* dirty = nullptr;
};

// Sets the bit of every display tile the triangles' UV boxes touch. A tile index past the bit
// vector is skipped (the vector may be older than the layers); a poisoned lock sets nothing.
void mark_triangle_display_tiles_dirty(const DisplayTileTarget& target, const StrokeGeometry& geometry,
                                       std::span<const std::uint32_t> triangles);
// The display tiles the triangles' UV boxes touch, ascending, each once; none unless the mode
// is GpuForward and a bit vector is given.
std::vector<std::uint32_t> triangle_display_tiles(const DisplayTileTarget& target, const StrokeGeometry& geometry,
                                                  std::span<const std::uint32_t> triangles);
// Sets the bits of these tiles; an index past the bit vector is skipped.
void mark_display_tiles_dirty(const DisplayTileTarget& target, std::span<const std::uint32_t> tiles);

// Texel writes from the tasks of a pass go through one of these striped locks, keyed by the
// block of 64 x 16 texels: triangles that share texels in UV space (overlaps, wrapping) never
// write one texel at once, while tasks painting apart rarely wait on each other, and a task
// takes about one lock per small triangle rather than one per row. Which of them paints a
// shared texel last is left to the scheduler; texels of one triangle only are written the
// same whatever the thread count.
class TexelRowLocks {
 public:
  static constexpr std::uint32_t kBlockShift = 6;  // columns per block: 64
  static constexpr std::uint32_t kRowShift = 4;    // rows per block: 16

  static std::uint32_t stripe_of(std::uint32_t x, std::uint32_t y) {
    return (((y >> kRowShift) * 2654435761u) ^ ((x >> kBlockShift) * 2246822519u)) >> 24;
  }
  std::mutex& stripe(std::uint32_t index) { return stripes_[index].mutex; }

 private:
  // A cache line each, so that tasks taking neighbouring stripes do not contend.
  struct alignas(64) Stripe {
    std::mutex mutex;
  };
  std::array<Stripe, 256> stripes_;
};

// Everything one stroke's painting reads, taken when the stroke starts: shared geometry, the
// target canvases (which live until the stroke's worker is joined), copies of the settings,
// the environment, and the raster cache.
struct BrushPass {
  std::shared_ptr<const StrokeGeometry> geometry;
  std::vector<PaintTarget> targets;
  std::vector<std::uint8_t> dithering;  // per target
  BrushFalloff falloff;
  SurfacePaintKernel kernel;
  SurfaceInfluenceProvider influence;
  std::shared_ptr<const ToolEnvironment> environment;
  InfluenceEnvironment influence_env;
  const BrushImage* tip = nullptr;
  std::vector<const BrushImage*> colour_images;  // per target; null takes the placeholder
  std::shared_ptr<RasterCache> cache;
  mutable TexelRowLocks row_locks;

  const BrushImage& colour_image(std::size_t k) const;
};

// One dab and the expanded triangles it may touch.
struct PaintStrokeJob {
  std::vector<std::uint32_t> triangles;
  BrushDab dab;
};

// The surface point under a texel or pixel.
struct SurfacePoint {
  float b0 = 0, b1 = 0;  // weights of the source triangle's corners 0 and 1
  model::Vec3f position{};
  std::uint32_t triangle = 0;  // source triangle
  std::uint32_t x = 0, y = 0;
};

// The surface point at texel record r of an expanded triangle with corners v, source weights b
// and source triangle `source`.
inline SurfacePoint surface_point_at(const Vec3 (&v)[3], const Vec2 (&b)[3], std::uint32_t source,
                                     const TexelRecord& r) {
  const float w2 = 1.0f - r.w0 - r.w1;
  SurfacePoint p;
  p.b0 = r.w0 * b[0].x + r.w1 * b[1].x + w2 * b[2].x;
  p.b1 = r.w0 * b[0].y + r.w1 * b[1].y + w2 * b[2].y;
  p.position = {r.w0 * v[0].x + r.w1 * v[1].x + w2 * v[2].x, r.w0 * v[0].y + r.w1 * v[1].y + w2 * v[2].y,
                r.w0 * v[0].z + r.w1 * v[1].z + w2 * v[2].z};
  p.triangle = source;
  p.x = r.x;
  p.y = r.y;
  return p;
}

// Holds one texel lock at a time over a scan, changed only when the lock changes: a scan or
// record run is one row, so most texels reuse the lock they hold.
class RowLockCursor {
 public:
  explicit RowLockCursor(TexelRowLocks& locks) : locks_(locks) {}
  void hold(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t stripe = TexelRowLocks::stripe_of(x, y);
    if (lock_.owns_lock() && stripe_ == stripe) return;
    if (lock_.owns_lock()) lock_.unlock();
    lock_ = std::unique_lock(locks_.stripe(stripe));
    stripe_ = stripe;
  }

 private:
  TexelRowLocks& locks_;
  std::unique_lock<std::mutex> lock_;
  std::uint32_t stripe_ = 0;
};

// Fills the cache for the job's triangles, marks their display tiles in `tiles`, then paints
// the dab over them on the shared pool. Safe on any thread that owns the pass's canvases for
// the stroke; `tiles` must stay valid for the call.
void process_raster_cache_job(const PaintStrokeJob& job, const BrushPass& pass, const DisplayTileTarget& tiles);

// Whether the dab loop may paint eight texels at a time where the processor can (the
// default); off, it paints four at a time, as on processors without AVX2.
void allow_wide_texel_lanes(bool allowed);

// Paints the texels of expanded triangle `triangle` under one kernel: from the cache when it
// holds the triangle, else by scanning it. Writes take the pass's row locks.
void paint_triangle_texels(const BrushPass& pass, const DabKernel& kernel, std::uint32_t triangle);

// The strength of the dab's influence and tip at a surface point with normal `normal`.
float dab_strength(const BrushPass& pass, const DabKernel& kernel, const SurfacePoint& point,
                   const model::Vec3f& normal);

// One layer step on one canvas: reads the texel, blends the target's source colour at
// strength s and writes the result (dithered for byte canvases when asked).
void paint_canvas_texel(const BrushPass& pass, const DabKernel& kernel, std::size_t target,
                        model::CanvasStorage& canvas, const SurfacePoint& point, const model::Vec3f& normal,
                        float strength);

struct DabSetup;

// Paints whole triangles' texels at the strength of the influence alone, as a fill does: the
// targets, texel rule and dithering are worked out once, and each run of texels is written
// with its format and rule fixed. Pass, kernel and normals must outlive the painter.
class InfluencePainter {
 public:
  // `normals` gives the source normals (source_normal) the influence and colour sources read.
  InfluencePainter(const BrushPass& pass, const DabKernel& kernel, const StrokeGeometry& normals);
  ~InfluencePainter();
  InfluencePainter(const InfluencePainter&) = delete;
  InfluencePainter& operator=(const InfluencePainter&) = delete;

  // The texels of the expanded triangle with corners v, source weights b and source triangle
  // `source`, scanned at its UV corners on a layer of `resolution`. Writes take the pass's row
  // locks, so several triangles may be painted at once.
  void paint_triangle(const Vec3 (&v)[3], const Vec2 (&b)[3], std::uint32_t source, const model::Vec2f (&uv)[3],
                      model::UVec2 resolution) const;

 private:
  const BrushPass& pass_;
  const DabKernel& kernel_;
  const StrokeGeometry& normals_;
  std::unique_ptr<const DabSetup> setup_;
};

// Whether the brush may paint a source triangle (the influence provider's test).
using SourceTriangleFilter = std::function<bool(std::uint32_t source_triangle)>;

// Paints the dab into the first tool-blit view's screen canvases at pixel (column, row),
// unless `accepts` turns the pixel's triangle down.
void paint_preview_pixel(const BrushPass& pass, const DabKernel& kernel, ToolBlitView& view, std::int32_t column,
                         std::int32_t row, const SourceTriangleFilter& accepts);

// Runs visit(column, row) over the rectangle (x, y, w, h) clipped to width x height: columns
// outer, rows inner; when the unclipped rectangle has more than 2048 pixels the columns are
// spread over the shared pool, so visit must then be safe to call from several threads.
void for_each_clipped_pixel(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t width,
                            std::int64_t height, const std::function<void(std::int32_t, std::int32_t)>& visit);

}  // namespace orvel
