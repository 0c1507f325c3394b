/*
 * Uploads RGBA pixels into a GPU texture with a view, sampler and bind group, and draws such
 * textures as node content. Both creation functions end in the same path, which checks the size
 * and the byte count before it makes a GPU object; packed 32-bit pixels are first viewed or
 * rewritten as RGBA bytes. The image and mask elements add one draw event the size of their node,
 * and the mask also passes a theme colour and the glyph shape type.
 */
#include <bit>
#include <cstring>
#include <vector>

#include "fmt/format.h"
#include "toolkit/painter.h"
#include "toolkit/texture_view.h"
#include "webgpu/texture_layout.h"

namespace orvel {
namespace {

const webgpu::Procs& api() { return webgpu::wgpu(); }

}  // namespace

// Only the sRGB property follows the surface. The channel order stays RGBA because the uploaded
// bytes are RGBA: a BGRA8UnormSrgb surface still gives an RGBA8UnormSrgb texture.
WGPUTextureFormat texture_resource_format(WGPUTextureFormat surface_format) {
  const bool srgb = surface_format == WGPUTextureFormat_RGBA8UnormSrgb ||
                    surface_format == WGPUTextureFormat_BGRA8UnormSrgb;
  return srgb ? WGPUTextureFormat_RGBA8UnormSrgb : WGPUTextureFormat_RGBA8Unorm;
}

Result<SharedTexture, std::string> create_texture_resource(GpuResources& gpu, std::span<const std::uint8_t> rgba,
                                                           std::uint32_t width, std::uint32_t height) {
  // A wrong slice would upload garbage or read past the caller's buffer: refuse instead.
  if (width == 0 || height == 0) return Err(fmt::format("Texture size {} x {} is empty", width, height));
  const std::uint32_t limit = gpu.limits().maxTextureDimension2D;
  if (width > limit || height > limit)
    return Err(fmt::format("Texture size {} x {} exceeds the device limit of {}", width, height, limit));
  // The 64-bit factor comes first so the whole product is 64-bit: 65536 x 65536 x 4 would wrap to
  // 0 in 32 bits and let an empty span pass the check.
  const std::uint64_t expected = std::uint64_t{4} * width * height;
  if (rgba.size() != expected)
    return Err(fmt::format("Texture data has {} bytes, expected {}", rgba.size(), expected));

  const WGPUDevice device = gpu.device().get();
  // The shared resource holds the texture, view and sampler next to the bind group that refers to
  // them, so they are released together.
  auto resource = std::make_shared<TextureResource>();
  resource->width = width;
  resource->height = height;

  WGPUTextureDescriptor texture{};
  texture.label = webgpu::string_view("toolkit::widget::element::texture_resource");
  texture.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
  texture.dimension = WGPUTextureDimension_2D;
  texture.size = {width, height, 1};
  texture.format = texture_resource_format(gpu.surface_config().format);
  texture.mipLevelCount = 1;
  texture.sampleCount = 1;
  resource->texture = webgpu::Texture(api().DeviceCreateTexture(device, &texture));

  // The fields left at zero select mip level 0 and the origin of the texture, so the extent below
  // covers it all.
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = resource->texture.get();
  WGPUTexelCopyBufferLayout layout{};
  layout.bytesPerRow = 4 * width;
  layout.rowsPerImage = height;
  const WGPUExtent3D extent{width, height, 1};
  // The queue takes its own copy of the data during the call, so the caller may free or reuse the
  // pixels once this function returns.
  api().QueueWriteTexture(gpu.queue().get(), &destination, rgba.data(), rgba.size(), &layout, &extent);

  // A null descriptor asks for the default view: the whole texture in its own format.
  resource->view = webgpu::TextureView(api().TextureCreateView(resource->texture.get(), nullptr));

  WGPUSamplerDescriptor sampler{};
  sampler.label = webgpu::string_view("toolkit::widget::element::texture_resource::sampler");
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = WGPUAddressMode_ClampToEdge;
  sampler.magFilter = sampler.minFilter = WGPUFilterMode_Linear;
  // The texture has a single mip level, so this filter and the LOD range have no second level to
  // blend with.
  sampler.mipmapFilter = WGPUMipmapFilterMode_Linear;
  sampler.lodMinClamp = 0;
  sampler.lodMaxClamp = 32;
  sampler.maxAnisotropy = 1;
  resource->sampler = webgpu::Sampler(api().DeviceCreateSampler(device, &sampler));

  const webgpu::BindGroupLayout group_layout = webgpu::create_texture_sampler_layout(
      gpu.device(), "toolkit::widget::element::texture_resource::bind_group_layout");

  // The binding numbers must match the layout made above: the texture view at 0 and the sampler at
  // 1.
  WGPUBindGroupEntry bindings[2]{};
  bindings[0].binding = 0;
  bindings[0].textureView = resource->view.get();
  bindings[1].binding = 1;
  bindings[1].sampler = resource->sampler.get();
  WGPUBindGroupDescriptor group{};
  group.label = webgpu::string_view("toolkit::widget::element::texture_resource::bind_group");
  group.layout = group_layout.get();
  group.entryCount = 2;
  group.entries = bindings;
  resource->bind_group = webgpu::BindGroup(api().DeviceCreateBindGroup(device, &group));
  return SharedTexture(std::move(resource));
}

Result<SharedTexture, std::string> create_texture_resource_from_pixels(GpuResources& gpu,
                                                                       std::span<const std::uint32_t> pixels,
                                                                       std::uint32_t width, std::uint32_t height) {
  // Packed pixels hold red in their low byte: on a little-endian machine their bytes are RGBA already.
  if constexpr (std::endian::native == std::endian::little) {
    // The bytes are viewed in place without a copy. A pixel count that does not fit the size is
    // caught by the byte check there, as four bytes per pixel are passed on.
    return create_texture_resource(
        gpu, std::span(reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size_bytes()), width, height);
  } else {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(pixels.size() * 4);
    // Shifting takes the low byte first whatever the machine's byte order: 0x44332211 becomes 11
    // 22 33 44, so red comes out first.
    for (const std::uint32_t p : pixels)
      for (int c = 0; c < 4; ++c) bytes.push_back(static_cast<std::uint8_t>(p >> (8 * c)));
    return create_texture_resource(gpu, bytes, width, height);
  }
}

std::optional<WidgetOptions> TextureImage::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  return o;
}

void TextureImage::paint(Painter& painter, std::uint8_t) {
  painter.push_draw_event(painter.node_frame.width, painter.node_frame.height,
                          std::make_unique<TextureDrawCallback>(texture));
}

std::optional<WidgetOptions> TextureMask::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  return o;
}

void TextureMask::paint(Painter& painter, std::uint8_t) {
  painter.push_draw_event(painter.node_frame.width, painter.node_frame.height,
                          std::make_unique<TextureDrawCallback>(texture), DrawEvent::kTexture,
                          painter.theme_color(ColorRef::text(0), 0), shape_type::kGlyph);
}

}  // namespace orvel
