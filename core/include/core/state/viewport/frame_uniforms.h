#pragma once
// The frame block of a panel: its camera's matrices with reversed depth, its size, clip planes
// and display scale, and the display settings of its content, the active tool's overlays
// included. Written once per drawn panel per frame.

#include <cstdint>

#include "core/model/panel.h"
#include "core/state/tool_preset.h"
#include "core/state/viewport/viewport_layouts.h"
#include "webgpu/handles.h"

namespace orvel {

class GpuResources;
struct PanelViewState;

// What the active tool adds to the frame block.
struct ToolOverlayFlags {
  std::uint32_t overlays = 0;
  float forced_wireframe_opacity = 0.0f;
};

// Read without waiting: a busy or poisoned lock, or no tool, is the same as no tool.
ToolOverlayFlags tool_overlay_flags(const SharedToolPreset& active_tool);

// The symmetry colours of the x, y and z planes, packed RGBA8.
inline constexpr std::uint32_t kSymmetryColorX = pack_rgba8(190, 70, 70, 255);
inline constexpr std::uint32_t kSymmetryColorY = pack_rgba8(85, 150, 80, 255);
inline constexpr std::uint32_t kSymmetryColorZ = pack_rgba8(75, 100, 190, 255);

FrameData compute_frame_data(const model::Camera& camera, std::int32_t width, std::int32_t height,
                             float display_scale, const model::Panel& panel,
                             const ToolOverlayFlags& tool, bool light_theme);

// Computes the panel's record from its view's camera copy and sizes and writes it through the
// staging belt into the frame buffer (made on first use). A borrowed holder is reported on
// standard error and skipped.
void upload_viewport_uniforms(PanelViewState& view, const model::Panel& panel,
                              const SharedToolPreset& active_tool, bool light_theme,
                              GpuResources& gpu, const webgpu::CommandEncoder& encoder);

}  // namespace orvel
