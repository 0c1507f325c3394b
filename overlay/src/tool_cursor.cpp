#include <algorithm>
#include <cmath>

#include "overlay/tool_overlays.h"

namespace orvel {

bool draw_tool_cursor(const ToolOverlayContext& c) {
  if (!c.not_in_stroke || !c.view || c.view->tool_blit_targets.empty()) return false;
  const ToolBlitView& blit = c.view->tool_blit_targets.front();
  // Signed arithmetic: a pointer left of or above the panel gives a negative index.
  const std::int64_t index = std::int64_t(std::floor(c.pointer[0])) +
                             std::int64_t(blit.resolution[0]) * std::int64_t(std::floor(c.pointer[1]));
  if (index < 0 || std::uint64_t(index) >= blit.pixels.size()) return false;
  const ToolBlitPixel& px = blit.pixels[std::size_t(index)];
  if (px.triangle == ToolBlitPixel::kNoSurface) return false;
  // The blit drew the target (a UV panel's canvas plane, not the shown source mesh). It may be
  // older than the surface: a triangle without its three normals shows nothing.
  const model::MeshSurface* surface = c.target_surface ? c.target_surface : c.source_surface;
  if (!surface) return false;
  const auto& normals = surface->source_mesh.normals;
  if ((std::uint64_t(px.triangle) + 1) * 3 > normals.size()) return false;
  auto overlay = c.view->overlay.try_borrow_mut();
  if (!overlay) return false;

  const float b0 = px.barycentric[0], b1 = px.barycentric[1], b2 = 1.0f - b0 - b1;
  const auto& p = normals[px.triangle * 3], &q = normals[px.triangle * 3 + 1], &r = normals[px.triangle * 3 + 2];
  const Vec3 n = normalize_or_zero(Vec3{b0 * p[0] + b1 * q[0] + b2 * r[0], b0 * p[1] + b1 * q[1] + b2 * r[1],
                                        b0 * p[2] + b1 * q[2] + b2 * r[2]});
  const float shade = std::clamp(std::isnan(c.value) ? 0.0f : 1.0f - c.value, 0.0f, 1.0f);
  const std::uint32_t g = std::min(255u, std::uint32_t(std::round(shade * 255.0f)));
  const std::uint32_t color = g | g << 8 | g << 16 | g << 24;
  const std::size_t slot = std::min<std::size_t>(std::size_t(c.content), 2);
  const float radius = c.resolved_slots ? c.resolved_slots->global_tool_state[slot] : 0.0f;
  const auto& mesh = surface->source_mesh;
  const model::Vec3f at = tool_blit_texel_position(px, mesh.positions.span(), mesh.indices.span(), mesh.uvs.span());
  (*overlay)->draw_list.add_scene_circle(Vec3{at[0], at[1], at[2]}, n, radius,
                                         LineWidths{1, 0}, -1.0f, color);
  return true;
}

}  // namespace orvel
