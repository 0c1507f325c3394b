#pragma once
// The overlay callbacks' lazily made objects on the renderer: a pipeline per overlay kind and
// target format, and the UV grid's uniform, rewritten only when its inputs change.

#include "core/state/viewport/overlay_draws.h"
#include "core/state/viewport/overlay_pipelines.h"
#include "core/state/viewport/viewport_renderer.h"
#include "webgpu/handles.h"

namespace orvel {

class GpuResources;

// The kind's pipeline drawing into `format`, made on first use and kept by the renderer.
const webgpu::RenderPipeline& overlay_pipeline(ViewportRenderer& renderer, const webgpu::Device& device,
                                               ViewportOverlay kind, WGPUTextureFormat format);

// Makes the grid buffer and its bind group with `inputs`, or rewrites the buffer when the
// resolution or the aspect (beyond 2^-23) changed. True when it wrote.
bool update_uv_grid_uniform(ViewportRenderer& renderer, GpuResources& gpu, const UvGridInputs& inputs);

}  // namespace orvel
