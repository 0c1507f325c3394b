#pragma once
// Small pieces the viewport's GPU tests share: uniform buffers, a custom-draw block covering
// the whole target, a clearing render pass and RGBA8 read-back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/state/viewport/viewport_layouts.h"
#include "gpu/gpu_resources.h"
#include "webgpu/webgpu.h"

namespace orvel::testing {

// A uniform buffer (copy destination too) holding `size` bytes of `data`.
inline webgpu::Buffer uniform_buffer(const GpuResources& gpu, const void* data, std::size_t size) {
  webgpu::Buffer b = webgpu::create_buffer(gpu.device(), "test::uniform",
                                           WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, size, true);
  std::memcpy(webgpu::wgpu().BufferGetMappedRange(b.get(), 0, size), data, size);
  webgpu::wgpu().BufferUnmap(b.get());
  return b;
}

// The custom-draw block of a panel that is the whole w x h target, drawn at full opacity.
inline CustomDrawUniforms whole_target_custom_draw(std::uint32_t w, std::uint32_t h) {
  CustomDrawUniforms u{};
  u.viewport = {{float(w), float(h)}, {1.0f / w, 1.0f / h}, {float(w), float(h)}, {1.0f / w, 1.0f / h},
                {0, 0}, {0, 0}};
  u.opacity_modulate = 1.0f;
  return u;
}

// A pass over `view` that starts by clearing it to `clear`.
inline webgpu::RenderPassEncoder begin_clear_pass(const webgpu::CommandEncoder& encoder, WGPUTextureView view,
                                                  WGPUColor clear) {
  WGPURenderPassColorAttachment colour{};
  colour.view = view;
  colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  colour.loadOp = WGPULoadOp_Clear;
  colour.storeOp = WGPUStoreOp_Store;
  colour.clearValue = clear;
  WGPURenderPassDescriptor pd{};
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &colour;
  return webgpu::RenderPassEncoder(webgpu::wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd));
}

// The bytes of a w x h RGBA8 texture; zeros, and a failed test, when it cannot be read.
inline std::vector<std::uint8_t> read_rgba8(GpuResources& gpu, WGPUTexture texture, std::uint32_t w,
                                            std::uint32_t h) {
  auto pixels = webgpu::read_texture(gpu.instance(), gpu.device(), gpu.queue(), texture, w, h);
  EXPECT_TRUE(pixels) << pixels.error();
  return pixels ? *pixels : std::vector<std::uint8_t>(std::size_t(w) * h * 4);
}

}  // namespace orvel::testing
