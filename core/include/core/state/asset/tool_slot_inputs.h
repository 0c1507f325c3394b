#pragma once

// What a tool takes from the asset library and its panel before it handles input: the images
// of its asset slots (decoded through the asset cache), the overlay texture, and the panel's
// view data the tool kernels read.

#include <array>
#include <cstdint>
#include <vector>

#include "core/model/enums.h"
#include "core/state/asset/asset_cache.h"
#include "mathlib/vec.h"

namespace orvel {

struct AssetManager;
struct GlobalToolState;
struct PanelViewState;
struct ToolState;
namespace model {
struct CanvasLayer;
struct DomainContainer;
}  // namespace model

struct ToolSlotInputs {
  // The paint colour image once per domain (layer mask, then the custom domains), all the same.
  std::vector<SharedAssetImage> paint_color;
  SharedAssetImage brush_alpha;
  SharedAssetImage stencil_influence;
  SharedAssetImage triplanar_influence;
  SharedTexture overlay_texture;
  std::array<float, 5> global_tool_state{};  // the three radii, flow, stencil opacity
  Vec2 view_offset{};
  float view_rotation = 0.0f;
  float view_zoom = 0.0f;
  std::array<std::int32_t, 2> render_size{};
  // Per tool blit target: the view direction and projection x view.
  std::vector<Vec3> directions;
  std::vector<Mat4> matrices;
  // Per edited canvas domain, its stochastic dithering flag.
  std::vector<std::uint8_t> dithering;
  std::size_t dithering_count = 0;
  // Columns of the 2D view transform (k = 2 / zoom): rotation, scale and the offset.
  std::array<std::array<float, 3>, 3> view_transform{};
  model::BlendMode blend_mode = model::BlendMode::Mix;
  model::ViewportSceneContent content = model::ViewportSceneContent::Scene3d;
};

// How slot images not yet cached are had: converted now (a stroke paints with them), or on a
// worker while the caller goes on without them (an overlay drawn every frame).
enum class SlotImageLoad : std::uint8_t { Wait, Background };

// Resolves the tool's slots (loading through the manager's cache) and gathers the panel's
// view data. A tool without slots gets no images; a missing file leaves its image empty.
ToolSlotInputs resolve_tool_slots(const GlobalToolState& global, AssetManager& assets, const ToolState& tool,
                                  const model::DomainContainer& domains, const PanelViewState& view,
                                  model::ViewportSceneContent content, const model::CanvasLayer& layer,
                                  SlotImageLoad load = SlotImageLoad::Wait);

}  // namespace orvel
