#pragma once
// The render pipelines of the viewport's overlay kinds (UV grid, UV solid and symmetry, UV
// wireframe and padding, 3D solid and wireframe, reference image and background), and the
// bind group layouts they are drawn with.

#include "shaders/shaders.h"
#include "webgpu/handles.h"
#include "webgpu/api.h"

namespace orvel {

using shaders::ViewportOverlay;

// Group 0 of every overlay: the frame block, vertex and fragment.
webgpu::BindGroupLayout create_frame_data_layout(const webgpu::Device& device);
// The kind's custom-draw block.
webgpu::BindGroupLayout create_custom_draw_layout(const webgpu::Device& device);
webgpu::BindGroupLayout create_grid_layout(const webgpu::Device& device);
// The scene depth, bound as an unfilterable float texture and read with textureLoad.
webgpu::BindGroupLayout create_scene_depth_layout(const webgpu::Device& device);
// A filterable 2D texture and its sampler.
webgpu::BindGroupLayout create_reference_texture_layout(const webgpu::Device& device);

// One colour target of `format` blended as premultiplied alpha, no depth, no culling.
webgpu::RenderPipeline create_overlay_pipeline(const webgpu::Device& device, ViewportOverlay kind,
                                               WGPUTextureFormat format);

}  // namespace orvel
