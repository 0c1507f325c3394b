#pragma once
// A panel's scene image: the colour the lit passes leave and the reversed depth (0 is the far
// plane) the overlays and later passes read. Made at the panel's render size.

#include <cstdint>
#include <optional>

#include "webgpu/handles.h"

namespace orvel {

struct ViewportFramebuffer {
  webgpu::Texture color_texture;  // rgba8unorm
  webgpu::TextureView color_view;
  webgpu::Texture depth_texture;  // depth32float
  webgpu::TextureView depth_view;
  webgpu::Sampler sampler;
  webgpu::BindGroupLayout color_layout;
  webgpu::BindGroup color_bind_group;  // the colour as the panel shows it
  webgpu::BindGroup depth_bind_group;  // the depth as the overlays and the resolve read it
  std::uint32_t size = 0;              // packed render size, width in the low 16 bits
};

// None for an empty size or when the device refuses the targets.
std::optional<ViewportFramebuffer> create_viewport_framebuffer(const webgpu::Device& device, std::uint32_t width,
                                                               std::uint32_t height);

// Keeps `slot` when it was made for this size, otherwise replaces it (the old targets are
// released first). A zero width or height leaves the slot as it is. True when it made new ones.
bool update_viewport_framebuffer(std::optional<ViewportFramebuffer>& slot, const webgpu::Device& device,
                                 std::uint32_t width, std::uint32_t height);

}  // namespace orvel
