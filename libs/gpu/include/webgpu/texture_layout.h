#pragma once

#include <string_view>

#include "webgpu/webgpu.h"

namespace orvel::webgpu {

// The layout of a sampled picture: a 2D float texture at binding 0, seen by `texture_visibility`,
// and a filtering sampler at binding 1 for the fragment stage.
inline BindGroupLayout create_texture_sampler_layout(const Device& device, std::string_view label,
                                                     WGPUShaderStage texture_visibility = WGPUShaderStage_Fragment) {
  WGPUBindGroupLayoutEntry texture{};
  texture.binding = 0;
  texture.visibility = texture_visibility;
  texture.texture.sampleType = WGPUTextureSampleType_Float;
  texture.texture.viewDimension = WGPUTextureViewDimension_2D;
  WGPUBindGroupLayoutEntry sampler{};
  sampler.binding = 1;
  sampler.visibility = WGPUShaderStage_Fragment;
  sampler.sampler.type = WGPUSamplerBindingType_Filtering;
  return create_bind_group_layout(device, label, {texture, sampler});
}

}  // namespace orvel::webgpu
