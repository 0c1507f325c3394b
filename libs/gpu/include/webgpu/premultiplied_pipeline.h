#pragma once

#include <string_view>

#include "webgpu/webgpu.h"

namespace orvel::webgpu {

// Blending of premultiplied-alpha colour over what the target holds.
inline WGPUBlendState premultiplied_blend() {
  WGPUBlendState blend{};
  blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  blend.alpha = blend.color;
  return blend;
}

// A render pipeline drawing triangle lists without culling into one colour target with
// premultiplied-alpha blending: how the toolkit's pipelines and the viewport's draw lists draw.
inline RenderPipeline create_premultiplied_pipeline(const Device& device, WGPUPipelineLayout layout,
                                                    WGPUShaderModule module, std::string_view vs, std::string_view fs,
                                                    WGPUTextureFormat format, std::string_view label) {
  const WGPUBlendState blend = premultiplied_blend();
  WGPUColorTargetState target{};
  target.format = format;
  target.blend = &blend;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = webgpu::string_view(fs);
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor descriptor{};
  descriptor.label = webgpu::string_view(label);
  descriptor.layout = layout;
  descriptor.vertex.module = module;
  descriptor.vertex.entryPoint = webgpu::string_view(vs);
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.primitive.frontFace = WGPUFrontFace_CCW;
  descriptor.primitive.cullMode = WGPUCullMode_None;
  descriptor.multisample.count = 1;
  descriptor.multisample.mask = 0xFFFFFFFFu;
  descriptor.fragment = &fragment;
  return RenderPipeline(wgpu().DeviceCreateRenderPipeline(device.get(), &descriptor));
}

}  // namespace orvel::webgpu
