#pragma once
// What a panel's overlay paint draws, decided from plain facts (the WebGPU side issues the
// draws), and the UV grid's inputs.

#include <array>
#include <cstdint>
#include <vector>

#include "core/model/enums.h"
#include "core/model/texture_set.h"

namespace orvel {

enum class OverlayDraw : std::uint8_t {
  Surface3dSolid,
  Surface3dWireframe,
  Uv2dSymmetry,  // over the placeholder surface
  Uv2dSolid,
  Uv2dGrid,
  Uv2dWireframe,  // with its padding lines
};

// Below this 3D wireframe opacity the wireframe is not drawn at all.
inline constexpr float kMinWireframeOpacity = 0.001f;

struct OverlayFacts {
  model::ViewportSceneContent content = model::ViewportSceneContent::Scene3d;
  bool active_surface_has_buffers = false;  // false without an active surface
  bool placeholder_has_buffers = false;
  float wireframe_opacity = 0.0f;  // the panel's 3D setting
};

// In drawing order; nothing without the active surface's buffers.
std::vector<OverlayDraw> overlay_draws(const OverlayFacts& facts);

struct UvGridInputs {
  std::array<std::uint32_t, 2> resolution{1, 1};
  float aspect = 1.0f;  // height over width of the UV space
  friend bool operator==(const UvGridInputs&, const UvGridInputs&) = default;
};

// From the texture set's active layer (each side at least 1) and its UV aspect choice;
// (1, 1) and 1 without a texture set or active layer; aspect 1 for a zero-width reference.
UvGridInputs uv_grid_inputs(const model::TextureSet* texture_set);

}  // namespace orvel
