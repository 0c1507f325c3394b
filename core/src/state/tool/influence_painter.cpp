/*
 * Turns one surface triangle into weighted texels for a brush pass. The constructor prepares the
 * pass setup once, and paint_triangle then scans the triangle's UV footprint, weighs each texel by
 * brush influence and feeds it to a TexelRun. When the setup reports unit influence, the per-texel
 * position, normal and weight work is skipped.
 */
#include "core/state/tool/brush_pass.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "state/tool/dab_texels.h"

namespace orvel {

InfluencePainter::InfluencePainter(const BrushPass& pass, const DabKernel& kernel, const StrokeGeometry& normals)
    : pass_(pass), kernel_(kernel), normals_(normals), setup_(std::make_unique<DabSetup>(dab_setup(pass, kernel))) {}

InfluencePainter::~InfluencePainter() = default;

void InfluencePainter::paint_triangle(const Vec3 (&v)[3], const Vec2 (&b)[3], std::uint32_t source,
                                      const model::Vec2f (&uv)[3], model::UVec2 resolution) const {
  // Neither a non-finite flow nor a pass without targets reaches a texel.
  if (!std::isfinite(kernel_.flow) || setup_->targets.empty()) return;
  // Clamping before the cast keeps a resolution above INT32_MAX from turning negative and being
  // dropped by the test below.
  const auto width = static_cast<std::int32_t>(std::min<std::uint32_t>(resolution[0], INT32_MAX));
  const auto height = static_cast<std::int32_t>(std::min<std::uint32_t>(resolution[1], INT32_MAX));
  if (width < 1 || height < 1) return;
  const TriangleFrame frame(v, b, source);
  TexelRun run(pass_, kernel_, *setup_, frame, normals_);
  if (setup_->unit_influence) {
    scan_triangle_texels(uv, width, height, [&](const TexelRecord& r) { run.add(r, 1.0f); });
  } else {
    scan_triangle_texels(uv, width, height, [&](const TexelRecord& r) {
      const SurfacePoint p = frame.point(r, frame.position(r));
      const Vec3f normal = setup_->needs_normal ? normals_.source_normal(source, p.b0, p.b1) : Vec3f{};
      const float s = brush_influence(pass_.influence, pass_.influence_env, kernel_.mirror, p.position, normal);
      // NaN already fails the first comparison; isfinite is there to stop positive infinity.
      if (s > 0.0f && std::isfinite(s)) run.add(r, s);
    });
  }
  run.flush();
}

}  // namespace orvel
