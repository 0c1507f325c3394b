/*
 * Turns facts about a panel into an ordered list of overlay draws, and derives the UV grid's
 * resolution and aspect from a texture set. Both functions are pure and work from their arguments
 * alone. The list order is the paint order, so later entries blend over earlier ones.
 */
#include "core/state/viewport/overlay_draws.h"

#include <algorithm>

namespace orvel {

std::vector<OverlayDraw> overlay_draws(const OverlayFacts& f) {
  // paint_panel_overlays dereferences the active surface once the list is non-empty, so this must
  // stay ahead of the content cases.
  if (!f.active_surface_has_buffers) return {};
  switch (f.content) {
    case model::ViewportSceneContent::Scene3d:
      if (f.wireframe_opacity >= kMinWireframeOpacity)
        return {OverlayDraw::Surface3dSolid, OverlayDraw::Surface3dWireframe};
      return {OverlayDraw::Surface3dSolid};
    case model::ViewportSceneContent::Uv2d: {
      std::vector<OverlayDraw> out;
      if (f.placeholder_has_buffers) out.push_back(OverlayDraw::Uv2dSymmetry);
      out.insert(out.end(), {OverlayDraw::Uv2dSolid, OverlayDraw::Uv2dGrid, OverlayDraw::Uv2dWireframe});
      return out;
    }
    case model::ViewportSceneContent::ReferenceBoard:
      return {};
  }
  return {};
}

UvGridInputs uv_grid_inputs(const model::TextureSet* set) {
  UvGridInputs in;
  if (!set || !set->active_layer_idx || *set->active_layer_idx >= set->layers.size()) return in;
  const auto& resolution = set->layers[static_cast<std::size_t>(*set->active_layer_idx)].resolution;
  // Clamped while still signed, since a negative side would wrap to a huge unsigned one.
  in.resolution = {static_cast<std::uint32_t>(std::max(resolution[0], 1)),
                   static_cast<std::uint32_t>(std::max(resolution[1], 1))};
  if (set->uv_aspect_ratio == model::TextureSetUvAspectRatio::Square) return in;
  // A reference of zero width keeps the square, as the surfaces' overlay block does.
  const float w = static_cast<float>(set->reference_resolution[0]);
  const float h = static_cast<float>(set->reference_resolution[1]);
  // A 2048 by 1024 reference gives 0.5; the floor keeps the aspect above zero.
  if (w > 0.0f) in.aspect = std::max(h / w, 0.0001f);
  return in;
}

}  // namespace orvel
