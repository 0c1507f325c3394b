#pragma once
// The overlays of the active tool over one viewport panel: the brush cursor disc on the
// surface, pattern guides, the shape being drawn, the sampler's swatches, the triangle under
// the pointer and the symmetry origin's gizmo. Main thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/model/enums.h"
#include "core/model/surface_runtime.h"
#include "core/model/texture_set.h"
#include "core/model/values.h"
#include "core/state/asset/tool_slot_inputs.h"
#include "core/state/panel_view_state.h"
#include "core/state/tool/tool_state.h"
#include "draw/shape_draw_list.h"

namespace orvel {

inline constexpr std::uint32_t kOverlayGrey = 0x4D4D4D4Du;   // (0.3, 0.3, 0.3, 0.3)
inline constexpr std::uint32_t kOverlayAccent = 0xFFC86400u; // (0, 100, 200, 255)
inline constexpr std::uint32_t kOverlayWhite = 0xFFFFFFFFu;

// What the overlays of one panel and frame read.
struct ToolOverlayContext {
  model::Vec2f pointer{};  // render pixels of the panel
  std::size_t panel_index = 0;
  float value = 0.0f;  // the pointer's passed-through value: the cursor disc's shade
  std::array<std::uint32_t, 2> layer_resolution{};
  // The tool's resolved slots and the global values (three radii, flow, stencil opacity).
  std::shared_ptr<const ToolSlotInputs> resolved_slots;
  PanelViewState* view = nullptr;
  const model::MeshSurface* target_surface = nullptr;
  model::SurfaceRuntime* target_runtime = nullptr;  // takes the hovered mirror plane
  const model::MeshSurface* source_surface = nullptr;  // whose geometry the panel shows
  const model::TextureSet* target_texture_set = nullptr;
  const ToolState* selected_tool = nullptr;
  std::optional<model::Index> display_color_override;
  model::ViewportSceneContent content = model::ViewportSceneContent::Scene3d;
  bool not_in_stroke = true;
};

// The swatches of a colour pick: `left` and `right` side by side above the pointer, each over
// a checkerboard.
void draw_color_sample_indicator(const model::Color& left, const model::Color& right, ShapeDrawList& list,
                                 model::Vec2f pointer);

// The brush footprint: a disc on the surface under the pointer, facing along the surface
// normal, sized to the brush radius. False, adding nothing, during a stroke, off the surface,
// without a tool blit or while the overlay is borrowed.
bool draw_tool_cursor(const ToolOverlayContext& context);

// Every overlay of `tool` for the context's panel.
void draw_tool_overlays(const ToolState& tool, const ToolOverlayContext& context);

// The stencil image (for tools that use it) and, unless a fast navigation dropped the view's
// refresh state, the tool's overlays.
void draw_tool_and_stencil_overlays(const ToolState& tool, const ToolOverlayContext& context);

// The stencil image over the panel, when the tool's slots hold one and no stroke runs.
void draw_stencil_overlay(const ToolOverlayContext& context);

}  // namespace orvel
