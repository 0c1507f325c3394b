/*
 * Small operations on live surfaces: creating them, dropping their GPU resources, working out
 * visibility, fading the selection highlight and collecting a texture set's visible layers. A
 * highlight is started once, ticked with the elapsed time and read as an overlay colour computed
 * from its remaining strength.
 */
#include <algorithm>
#include <cmath>

#include "base/rounding.h"
#include "core/model/surface_import.h"
#include "core/model/surface_runtime.h"

namespace orvel::model {

LiveMeshSurface LiveMeshSurface::create(TriangleMesh source_mesh) {
  LiveMeshSurface s;
  // Sized while source_mesh still holds its triangles, as the next line moves it away.
  s.record.source_triangle_states.assign(source_mesh.triangle_count(), TriangleState{1, 1});
  s.record.source_mesh = std::move(source_mesh);
  return s;
}

LiveMeshSurface LiveMeshSurface::create_empty() {
  LiveMeshSurface s;
  s.runtime.visible = false;
  return s;
}

void invalidate_gpu_resources(LiveMeshSurface& surface) {
  // Each write lock is held only for its own drop; a poisoned one is released untouched.
  if (auto guard = surface.runtime.gpu_buffers->write(); guard.ok()) (*guard)->reset();
  surface.runtime.gpu_refusal.reset();
  if (surface.record.normal_map) {
    if (auto guard = surface.runtime.normal_map_gpu->write(); guard.ok()) (*guard)->reset();
  }
  surface.runtime.normal_map_refusal.reset();
}

bool has_no_texture_coordinates(const TriangleMesh& mesh) {
  // Only whole triangles with both indices and UVs are looked at. A mesh with none gives false.
  const std::size_t corners = std::min(mesh.indices.size(), mesh.uvs.size()) / 3 * 3;
  if (corners == 0) return false;
  for (std::size_t i = 0; i < corners; i += 3) {
    const Vec2f& a = mesh.uvs[i];
    const Vec2f& b = mesh.uvs[i + 1];
    const Vec2f& c = mesh.uvs[i + 2];
    const float area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    // One triangle with some UV area settles it; a NaN area counts as no area.
    if (area != 0.0f && !std::isnan(area)) return false;
  }
  return true;
}

namespace {

bool any_soloed(std::span<const MeshSurface> surfaces) {
  return std::ranges::any_of(surfaces, [](const MeshSurface& s) { return s.visibility_solo; });
}

bool visible_given(const MeshSurface& surface, bool any_solo) {
  // Mute wins over solo, so a surface with both is hidden. While any surface is soloed, those that
  // are not are hidden as well.
  return !surface.visibility_mute && (!any_solo || surface.visibility_solo);
}

}  // namespace

bool surface_effectively_visible(std::span<const MeshSurface> surfaces, std::size_t index) {
  return index < surfaces.size() && visible_given(surfaces[index], any_soloed(surfaces));
}

void update_effective_visibility(std::span<const MeshSurface> surfaces, std::span<SurfaceRuntime> runtimes) {
  // Looked up once for the whole list, so the update takes linear time.
  const bool any_solo = any_soloed(surfaces);
  const std::size_t n = std::min(surfaces.size(), runtimes.size());
  for (std::size_t i = 0; i < n; ++i) runtimes[i].visible = visible_given(surfaces[i], any_solo);
}

namespace {
constexpr float kHighlightStrength = 0.6f;
}

void start_selection_highlight(SurfaceRuntime& rt) {
  rt.highlight_color = U8Color{20, 100, 200, 200};
  rt.highlight_base_color = U8Color{};
  rt.highlight_strength = kHighlightStrength;
}

void tick_selection_highlight(SurfaceRuntime& rt, float elapsed_seconds) {
  // Strength falls by 1 per second and stops at 0, so a full highlight of 0.6 is gone after 0.6
  // seconds.
  rt.highlight_strength = std::max(0.0f, rt.highlight_strength - elapsed_seconds);
}

U8Color selection_highlight_overlay(const SurfaceRuntime& rt) {
  if (!(rt.highlight_strength > 0)) return rt.highlight_base_color;
  const float scale = rt.highlight_strength / kHighlightStrength;
  auto top = [&](std::uint8_t c) { return std::min(c / 255.0f * scale, 1.0f); };
  const float ta = top(rt.highlight_color.a);
  auto over = [&](std::uint8_t t, std::uint8_t b) {
    // The top colour and its alpha are faded by the same scale, then laid over what the base lets
    // through. At strength 0.3 the scale is 0.5, so over an all-zero base a green of 100 becomes
    // 50.
    const float v = top(t) + b / 255.0f * (1.0f - ta);
    return round_to<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
  };
  const U8Color& h = rt.highlight_color;
  const U8Color& b = rt.highlight_base_color;
  return U8Color{over(h.r, b.r), over(h.g, b.g), over(h.b, b.b), over(h.a, b.a)};
}

VisibleLayers collect_visible_layers(const TextureSet& set) {
  VisibleLayers out;
  if (set.active_layer_idx && *set.active_layer_idx < set.layers.size()) {
    // The active layer is reported even when it is hidden. The pointers lead into set.layers, so
    // they hold only while the set lives and its layers stay in place.
    out.active = &set.layers[*set.active_layer_idx];
  }
  for (const CanvasLayer& layer : set.layers) {
    if (layer.visible) out.visible.push_back(&layer);
  }
  return out;
}

}  // namespace orvel::model
