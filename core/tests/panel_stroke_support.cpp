/*
 * Builds on the CPU what a stroke test needs: blit views come from the model's active surface and
 * layer, the first view tells which panel pixels show the surface, and points chosen from those
 * can become the ends of a sample sequence.
 */
#include "panel_stroke_support.h"

#include <cmath>

#include "tool_blit_test_support.h"

namespace orvel::testing {

std::vector<ToolBlitView> active_surface_blit_views(const model::Model& m, const model::Camera& camera,
                                                    std::int32_t side) {
  const auto& container = m.surfaces;
  // Each stored index is checked for presence and range before use, so a stale one gives an empty
  // list.
  if (!container.active_surface_idx || *container.active_surface_idx >= container.surfaces.size()) return {};
  const model::MeshSurface& surface = container.surfaces[*container.active_surface_idx];
  if (!surface.texture_set_idx || *surface.texture_set_idx >= m.texture_sets.size()) return {};
  const model::TextureSet& set = m.texture_sets[*surface.texture_set_idx];
  if (!set.active_layer_idx || *set.active_layer_idx >= set.layers.size()) return {};
  return build_tool_blit_views(surface, camera, side, side, surface.symmetry.mirror_transforms(),
                               set.layers[*set.active_layer_idx], &m.domains);
}

std::vector<std::uint32_t> covered_pixels(const std::vector<ToolBlitView>& views) {
  std::vector<std::uint32_t> covered;
  if (views.empty()) return covered;
  const auto& pixels = views.front().pixels;
  for (std::uint32_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i].triangle != ToolBlitPixel::kNoSurface) covered.push_back(i);
  }
  return covered;
}

std::vector<ToolSample> stroke_samples(model::Vec2f from, model::Vec2f to) {
  auto sample = [](model::Vec2f p, PointerPhase phase) {
    ToolSample s;
    s.x = p[0];
    s.y = p[1];
    s.pressure = 1.0f;
    s.phase = phase;
    return s;
  };
  std::vector<ToolSample> samples{sample(from, PointerPhase::Down)};
  const float dx = to[0] - from[0], dy = to[1] - from[1];
  // The quotient is cut to a whole number and the drags split the line evenly: a length of 10
  // gives 2 steps and one drag at 5, and under 8 the press is followed directly by the release.
  const int steps = static_cast<int>(std::sqrt(dx * dx + dy * dy) / 4.0f);
  for (int i = 1; i < steps; ++i) {
    const float f = static_cast<float>(i) / static_cast<float>(steps);
    samples.push_back(sample({from[0] + f * dx, from[1] + f * dy}, PointerPhase::Drag));
  }
  samples.push_back(sample(to, PointerPhase::Up));
  return samples;
}

}  // namespace orvel::testing
