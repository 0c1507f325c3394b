#pragma once
// The reference board's pictures on the device.

#include "core/model/reference.h"
#include "core/state/viewport/viewport_renderer.h"
#include "toolkit/texture_view.h"
#include "webgpu/handles.h"

namespace orvel {

// A reference image's GPU objects: its texture and thumbnail, its quad and the bind group the
// reference board draws it with.
struct GpuReferenceImageCache final : model::ReferenceImageGpuCache {
  SharedTexture image;
  SharedTexture thumbnail;
  webgpu::Buffer vertex_buffer;  // four (x, y, u, v) vertices
  webgpu::Sampler sampler;
  webgpu::BindGroup bind_group;  // the image view and the sampler
};

// Draws every visible reference that has its cache, in list order, onto the board; nothing
// without the reference image pipeline for `format` or either bind group.
void paint_reference_images(WGPURenderPassEncoder pass, const ViewportRenderer& renderer, WGPUTextureFormat format,
                            WGPUBindGroup frame_data, WGPUBindGroup custom_draw,
                            const model::ReferencesContainer& references);

}  // namespace orvel
