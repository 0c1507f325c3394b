#pragma once
// The overlay callbacks' lazily made objects on the renderer: a pipeline per overlay kind and
// target format, and the UV grid's uniform, rewritten only when its inputs change.

#include <span>

#include "core/state/viewport/overlay_draws.h"
#include "core/state/viewport/overlay_pipelines.h"
#include "core/state/viewport/viewport_renderer.h"
#include "core/model/surface_gpu_buffers.h"
#include "webgpu/handles.h"

namespace orvel {

class GpuResources;

// The kind's pipeline drawing into `format`, made on first use and kept by the renderer.
const webgpu::RenderPipeline& overlay_pipeline(ViewportRenderer& renderer, const webgpu::Device& device,
                                               ViewportOverlay kind, WGPUTextureFormat format);

// Makes the grid buffer and its bind group with `inputs`, or rewrites the buffer when the
// resolution or the aspect (beyond 2^-23) changed. True when it wrote.
bool update_uv_grid_uniform(ViewportRenderer& renderer, GpuResources& gpu, const UvGridInputs& inputs);

// The overlay kinds a panel showing `content` draws with: the 3D ones, the UV ones or the
// reference board's (background and reference image).
std::span<const ViewportOverlay> overlay_kinds(model::ViewportSceneContent content);

// Makes the pipelines of `content`'s overlay kinds for `format`, each only when absent.
void prepare_overlay_pipelines(ViewportRenderer& renderer, const webgpu::Device& device, WGPUTextureFormat format,
                               model::ViewportSceneContent content);

// What one panel's overlay paint draws with. Null bind groups or buffers leave out the draws
// that need them; `facts.active_surface_has_buffers` follows `active`.
struct OverlayPaint {
  OverlayFacts facts;
  const model::MeshSurfaceGpuBuffers* active = nullptr;
  const model::MeshSurfaceGpuBuffers* placeholder = nullptr;
  WGPUBindGroup frame_data = nullptr;
  WGPUBindGroup custom_draw = nullptr;
  WGPUBindGroup scene_depth = nullptr;  // the framebuffer's depth, for the 3D overlays
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};

// Records the panel's overlays into `pass` in drawing order, each only with its pipeline made.
void paint_panel_overlays(WGPURenderPassEncoder pass, const ViewportRenderer& renderer, const OverlayPaint& paint);

// The board's full-panel background; nothing without its pipeline or either bind group.
void paint_reference_background(WGPURenderPassEncoder pass, const ViewportRenderer& renderer,
                                WGPUTextureFormat format, WGPUBindGroup frame_data, WGPUBindGroup custom_draw);

}  // namespace orvel
