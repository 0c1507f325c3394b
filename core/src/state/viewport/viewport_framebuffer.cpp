/*
 * Creates the colour and depth textures a panel's scene is drawn into, with the views, sampler and
 * bind groups needed to read them afterwards. `update_viewport_framebuffer` keeps one framebuffer
 * in a slot and replaces it when the size changes; the packed size stored at the end of creation
 * is what it compares.
 */
#include "core/state/viewport/viewport_framebuffer.h"

#include "core/state/viewport/overlay_pipelines.h"
#include "core/state/viewport/ppll_buffers.h"
#include "webgpu/texture_layout.h"
#include "webgpu/webgpu.h"

namespace orvel {

using webgpu::wgpu;

std::optional<ViewportFramebuffer> create_viewport_framebuffer(const webgpu::Device& device, std::uint32_t width,
                                                               std::uint32_t height) {
  // Each side must be from 1 to 65535, so that it fits in 16 bits: 65536 is refused.
  if (width == 0 || height == 0 || width > 0xffff || height > 0xffff) return std::nullopt;
  // Copy source too, so that the image can be read back.
  const WGPUTextureUsage usage =
      WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
  ViewportFramebuffer f;
  f.color_texture = webgpu::create_texture_2d(device, "state::viewport::framebuffer::color_texture",
                                              WGPUTextureFormat_RGBA8Unorm, usage, width, height);
  f.depth_texture = webgpu::create_texture_2d(device, "state::viewport::framebuffer::depth_texture",
                                              WGPUTextureFormat_Depth32Float, usage, width, height);
  // The views and bind groups below need both textures, so one failure gives up the whole
  // framebuffer.
  if (!f.color_texture || !f.depth_texture) return std::nullopt;
  f.color_view = webgpu::create_default_view(f.color_texture);
  f.depth_view = webgpu::create_default_view(f.depth_texture);

  WGPUSamplerDescriptor sd{};
  sd.label = webgpu::string_view("state::viewport::framebuffer::sampler");
  // Clamping keeps linear filtering at an edge from blending in texels of the opposite side.
  sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
  sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
  sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  sd.lodMinClamp = 0.0f;
  sd.lodMaxClamp = 32.0f;
  sd.maxAnisotropy = 1;
  f.sampler = webgpu::Sampler(wgpu().DeviceCreateSampler(device.get(), &sd));

  f.color_layout =
      webgpu::create_texture_sampler_layout(device, "state::viewport::framebuffer::color_bind_group_layout");
  f.color_bind_group =
      webgpu::create_bind_group(device, f.color_layout,
                                {webgpu::bind_view(0, f.color_view), webgpu::bind_sampler(1, f.sampler)},
                                "state::viewport::framebuffer::color_bind_group");
  // Depth is read with textureLoad: a compatibility-level device filters no depth texture.
  const webgpu::BindGroupLayout depth_layout = create_scene_depth_layout(device);
  f.depth_bind_group = webgpu::create_bind_group(device, depth_layout, {webgpu::bind_view(0, f.depth_view)},
                                                 "state::viewport::framebuffer::depth_bind_group");
  f.size = pack_render_size(width, height);
  return f;
}

// True means that a new framebuffer is in the slot, and bind groups taken from the old one are out
// of date. False covers an unchanged size, a zero size, which keeps the old framebuffer, and a
// failed creation, which leaves the slot empty.
bool update_viewport_framebuffer(std::optional<ViewportFramebuffer>& slot, const webgpu::Device& device,
                                 std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return false;
  if (slot && slot->size == pack_render_size(width, height)) return false;
  // The old framebuffer is let go before the new one is made, so that the slot does not hold on to
  // two sets of textures during a resize.
  slot.reset();
  slot = create_viewport_framebuffer(device, width, height);
  return slot.has_value();
}

}  // namespace orvel
