/*
 * Finds the point on the mesh under a panel position from the tool blit's stored pixels, with no
 * ray cast. `tool_blit_point_under` looks up the pixel in the panel's first blit target, and
 * `tool_blit_texel_position` rebuilds a position from that pixel's triangle, UV and barycentric
 * weights. Whatever cannot be looked up gives an empty result.
 */
#include "core/state/viewport/tool_blit_view.h"

#include <cmath>

#include "core/state/viewport/tool_blit.h"

namespace orvel {

model::Vec3f tool_blit_texel_position(const ToolBlitPixel& pixel, std::span<const model::Vec3f> positions,
                                      std::span<const std::uint32_t> indices, std::span<const model::Vec2f> uvs) {
  // Triangle 5 starts at corner 15. UVs are stored per corner, while positions go through the
  // index list. The triangle number is widened first, so that the product cannot wrap at 32 bits.
  const std::size_t first = std::size_t{pixel.triangle} * 3;
  model::Vec3f p[3]{};
  model::Vec2f t[3]{};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t c = first + k;
    // A corner outside the lists keeps its initial value and nothing is read past their ends.
    if (c < indices.size() && indices[c] < positions.size()) p[k] = positions[indices[c]];
    if (c < uvs.size()) t[k] = uvs[c];
  }
  // The UV weights of the texel centre, in the order of operations the blit's shader uses.
  const float ax = t[1][0] - t[0][0], ay = t[1][1] - t[0][1];
  const float bx = t[2][0] - t[0][0], by = t[2][1] - t[0][1];
  const float cx = pixel.uv[0] - t[0][0], cy = pixel.uv[1] - t[0][1];
  const float d00 = ax * ax + ay * ay, d01 = ax * bx + ay * by, d11 = bx * bx + by * by;
  const float d20 = cx * ax + cy * ay, d21 = cx * bx + cy * by;
  const float denom = d00 * d11 - d01 * d01;
  // The pixel's own weights are the fallback, kept when the UV triangle has next to no area or the
  // computed `w0` is negative.
  float w[3] = {pixel.barycentric[0], pixel.barycentric[1], 1.0f - pixel.barycentric[0] - pixel.barycentric[1]};
  if (std::fabs(denom) >= 1e-10f) {
    // With UV corners (0,0), (1,0), (0,1) and a texel at (0.25, 0.5), `denom` is 1 and the weights
    // come out as 0.25, 0.25 and 0.5.
    const float w1 = (d11 * d20 - d01 * d21) / denom, w2 = (d00 * d21 - d01 * d20) / denom;
    const float w0 = 1.0f - w1 - w2;
    if (w0 >= 0.0f) {
      w[0] = w0;
      w[1] = w1;
      w[2] = w2;
    }
  }
  model::Vec3f out;
  for (int i = 0; i < 3; ++i) out[i] = p[0][i] * w[0] + p[1][i] * w[1] + p[2][i] * w[2];
  return out;
}

std::optional<Vec3> tool_blit_point_under(const PanelViewState& view, const model::MeshSurface* surface, float x,
                                          float y) {
  if (view.tool_blit_targets.empty() || !surface) return std::nullopt;
  // Off the panel is nothing: positions no int32 holds included.
  constexpr float kLimit = 2147483648.0f;
  // Written as a negated "less than" so that NaN fails it too: casting such a value to an integer
  // would be undefined.
  if (!(std::fabs(x) < kLimit && std::fabs(y) < kLimit)) return std::nullopt;
  const model::TriangleMesh& mesh = surface->source_mesh;
  const ToolBlitPixel* pixel =
      tool_blit_pixel_at(view.tool_blit_targets.front(), static_cast<std::int32_t>(std::floor(x)),
                         static_cast<std::int32_t>(std::floor(y)), mesh.triangle_count());
  if (!pixel) return std::nullopt;
  const model::Vec3f p = tool_blit_texel_position(*pixel, mesh.positions.span(), mesh.indices.span(), mesh.uvs.span());
  return Vec3{p[0], p[1], p[2]};
}

}  // namespace orvel
