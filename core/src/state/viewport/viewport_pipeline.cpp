/*
 * Turns one PipelineSpec into a WebGPU render pipeline and records row-band copies from a texture
 * into a buffer. The descriptor points at locals of render_pipeline, which must outlive the create
 * call at its end.
 */
#include "state/viewport/viewport_pipeline.h"

#include "core/state/viewport/surface_gpu_buffers.h"
#include "state/viewport/viewport_depth.h"
#include "webgpu/premultiplied_pipeline.h"

namespace orvel {

using webgpu::wgpu;

webgpu::RenderPipeline render_pipeline(const webgpu::Device& device, const PipelineSpec& s) {
  const WGPUBlendState blend = webgpu::premultiplied_blend();
  std::vector<WGPUColorTargetState> targets;
  for (WGPUTextureFormat format : s.targets) {
    WGPUColorTargetState t{};
    t.format = format;
    // One blend state serves each target when premultiplied is set. Integer and 32-bit float
    // targets need a null pointer here, as the default WebGPU features cannot blend them.
    t.blend = s.premultiplied ? &blend : nullptr;
    t.writeMask = WGPUColorWriteMask_All;
    targets.push_back(t);
  }
  WGPUFragmentState fragment{};
  fragment.module = s.module;
  fragment.entryPoint = webgpu::string_view(s.fs);
  fragment.targetCount = targets.size();
  fragment.targets = targets.data();

  // Built even for Depth::None, where it goes unused. Test passes false, so depth is compared but
  // not written.
  const WGPUDepthStencilState depth = viewport_depth_state(s.depth == Depth::Write);

  WGPURenderPipelineDescriptor d{};
  d.label = webgpu::string_view(s.label);
  d.layout = s.layout;
  d.vertex.module = s.module;
  d.vertex.entryPoint = webgpu::string_view(s.vs);
  if (s.mesh) {
    d.vertex.bufferCount = 1;
    d.vertex.buffers = &mesh_vertex_buffer_layout();
  }
  d.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  d.primitive.frontFace = s.front;
  d.primitive.cullMode = s.cull;
  // A spec with no colour targets still needs this state, since WebGPU wants at least one
  // attachment.
  d.depthStencil = s.depth == Depth::None ? nullptr : &depth;
  d.multisample.count = 1;
  d.multisample.mask = 0xFFFFFFFF;
  d.fragment = &fragment;
  return webgpu::RenderPipeline(wgpu().DeviceCreateRenderPipeline(device.get(), &d));
}

void copy_texture_rows(const webgpu::CommandEncoder& encoder, WGPUTexture texture, std::uint32_t width,
                       std::uint32_t first_row, std::uint32_t rows, WGPUBuffer buffer, std::uint64_t offset,
                       std::uint64_t row_bytes) {
  WGPUTexelCopyTextureInfo from{};
  from.texture = texture;
  from.origin = {0, first_row, 0};
  from.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo to{};
  to.layout.offset = offset;
  // The stride has to fit 32 bits. For example, 100 texels of 4 bytes are 400 bytes and need a
  // stride of 512.
  to.layout.bytesPerRow = static_cast<std::uint32_t>(row_bytes);
  to.layout.rowsPerImage = rows;
  to.buffer = buffer;
  const WGPUExtent3D extent{width, rows, 1};
  wgpu().CommandEncoderCopyTextureToBuffer(encoder.get(), &from, &to, &extent);
}

}  // namespace orvel
