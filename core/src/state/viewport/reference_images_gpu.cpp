// The picture textures of the frame preparation on the real device, and the reference board's
// image draws.

#include "core/state/viewport/reference_images_gpu.h"

#include <cstring>

#include "core/state/viewport/overlay_pipelines.h"
#include "core/state/viewport/texture_caches.h"
#include "core/state/viewport/viewport_webgpu.h"
#include "gpu/gpu_resources.h"
#include "webgpu/texture_layout.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

using webgpu::wgpu;

// Clamping, linear in every filter, the whole level range.
webgpu::Sampler picture_sampler(const webgpu::Device& device, const char* label) {
  WGPUSamplerDescriptor d{};
  d.label = webgpu::string_view(label);
  d.addressModeU = d.addressModeV = d.addressModeW = WGPUAddressMode_ClampToEdge;
  d.magFilter = d.minFilter = WGPUFilterMode_Linear;
  d.mipmapFilter = WGPUMipmapFilterMode_Linear;
  d.lodMinClamp = 0;
  d.lodMaxClamp = 32;
  d.maxAnisotropy = 1;
  return webgpu::Sampler(wgpu().DeviceCreateSampler(device.get(), &d));
}

// Writes mip level 0 from tightly packed rows. Queue writes have no 256-byte row alignment rule,
// so a 300-pixel RGBA row goes in as 1200 bytes. Callers check the data length first, since a
// short span would fail validation.
void write_whole(const webgpu::Queue& queue, const webgpu::Texture& texture, std::uint32_t width,
                 std::uint32_t height, std::uint32_t texel_bytes, std::span<const std::uint8_t> data) {
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = texture.get();
  WGPUTexelCopyBufferLayout layout{};
  layout.bytesPerRow = texel_bytes * width;
  layout.rowsPerImage = height;
  const WGPUExtent3D extent{width, height, 1};
  wgpu().QueueWriteTexture(queue.get(), &destination, data.data(), data.size(), &layout, &extent);
}

// Debug names for one kind of picture, grouped so that make_picture can serve several kinds.
struct PictureLabels {
  const char* texture;
  const char* sampler;
  const char* layout;
  const char* bind_group;
};

// Creates texture, view, sampler and bind group as one resource, or returns null before creating
// anything when the size or the data does not fit. The bind group has the view at binding 0 and
// the sampler at 1, as the layout expects.
SharedTexture make_picture(GpuResources& gpu, const PictureLabels& labels, WGPUTextureFormat format,
                           std::uint32_t texel_bytes, std::span<const std::uint8_t> data, std::uint32_t width,
                           std::uint32_t height) {
  const std::uint32_t limit = gpu.limits().maxTextureDimension2D;
  // Zero sides and sides above the device limit are refused because texture creation would fail on
  // them. The byte count must match exactly and is computed in std::size_t: 640 by 480 at four
  // bytes needs 1,228,800.
  if (width == 0 || height == 0 || width > limit || height > limit ||
      data.size() != std::size_t{texel_bytes} * width * height)
    return nullptr;
  auto made = std::make_shared<TextureResource>();
  made->width = width;
  made->height = height;
  made->texture = webgpu::create_texture_2d(gpu.device(), labels.texture, format,
                                            WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst, width, height);
  write_whole(gpu.queue(), made->texture, width, height, texel_bytes, data);
  made->view = webgpu::create_default_view(made->texture);
  made->sampler = picture_sampler(gpu.device(), labels.sampler);
  const webgpu::BindGroupLayout layout = webgpu::create_texture_sampler_layout(gpu.device(), labels.layout);
  made->bind_group = webgpu::create_bind_group(
      gpu.device(), layout, {webgpu::bind_view(0, made->view), webgpu::bind_sampler(1, made->sampler)},
      labels.bind_group);
  return made;
}

}  // namespace

// Gathers what one reference image needs for drawing. The cache is assembled only after both
// textures exist, so a failure of either returns null with nothing half-filled.
std::unique_ptr<model::ReferenceImageGpuCache> WebGpuViewport::create_reference_cache(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> thumbnail, const std::array<float, 16>& vertices) {
  auto image = create_texture_resource(*gpu_, rgba, width, height);
  if (!image) return nullptr;
  // The thumbnail is a square of fixed side, so its pixels must be for that size, whatever the
  // image's own width and height.
  auto small = create_texture_resource(*gpu_, thumbnail, kReferenceThumbnailSide, kReferenceThumbnailSide);
  if (!small) return nullptr;
  auto cache = std::make_unique<GpuReferenceImageCache>();
  cache->image = std::move(*image);
  cache->thumbnail = std::move(*small);
  // Sixteen floats, 64 bytes: four vertices of 16 bytes, matching the stride and the strip of the
  // ReferenceImage pipeline.
  constexpr std::uint64_t bytes = sizeof vertices;
  cache->vertex_buffer =
      webgpu::create_buffer(gpu_->device(), "reference_image_vertex_buffer", WGPUBufferUsage_Vertex, bytes, true);
  // The buffer was created mapped, and has to be unmapped before a submitted draw may use it.
  std::memcpy(wgpu().BufferGetMappedRange(cache->vertex_buffer.get(), 0, bytes), vertices.data(), bytes);
  wgpu().BufferUnmap(cache->vertex_buffer.get());
  cache->sampler = picture_sampler(gpu_->device(), "reference_image_sampler");
  // Built on the layout that the ReferenceImage pipeline has at group 1, which is where
  // paint_reference_images binds it.
  cache->bind_group = webgpu::create_bind_group(
      gpu_->device(), create_reference_texture_layout(gpu_->device()),
      {webgpu::bind_view(0, cache->image->view), webgpu::bind_sampler(1, cache->sampler)},
      "reference_image_texture_bind_group");
  return cache;
}

// Turns an empty result into a null pointer, so failure looks the same as from the other texture
// functions here.
SharedTexture WebGpuViewport::create_rgba_texture(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height) {
  auto made = create_texture_resource(*gpu_, rgba, width, height);
  return made ? std::move(*made) : nullptr;
}

// The format is sRGB, so sampling decodes colours to linear; the bytes passed in must be
// sRGB-encoded.
SharedTexture WebGpuViewport::create_asset_texture(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                   std::uint32_t height) {
  static constexpr PictureLabels labels{"asset_cache_entry_texture", "asset_cache_entry_sampler",
                                        "asset_cache_entry_bind_group_layout", "asset_cache_entry_bind_group"};
  return make_picture(*gpu_, labels, WGPUTextureFormat_RGBA8UnormSrgb, 4, rgba, width, height);
}

// One byte per texel, which a shader reads from the red channel as 0 to 1, so 255 becomes 1.0.
SharedTexture WebGpuViewport::create_coverage_texture(std::span<const std::uint8_t> coverage, std::uint32_t width,
                                                      std::uint32_t height) {
  static constexpr PictureLabels labels{"toolkit::widget::element::glyph_texture_resource",
                                        "toolkit::widget::element::glyph_texture_resource::sampler",
                                        "toolkit::widget::element::glyph_texture_resource::bind_group_layout",
                                        "toolkit::widget::element::glyph_texture_resource::bind_group"};
  return make_picture(*gpu_, labels, WGPUTextureFormat_R8Unorm, 1, coverage, width, height);
}

// Overwrites the texels in place, so the existing view and bind group stay valid. The span must
// cover the whole texture at one byte per texel; any other length leaves the texture unchanged.
void WebGpuViewport::write_coverage_texture(const TextureResource& texture, std::span<const std::uint8_t> coverage) {
  if (coverage.size() != std::size_t{texture.width} * texture.height) return;
  write_whole(gpu_->queue(), texture.texture, texture.width, texture.height, 1, coverage);
}

// Draws the visible images in container order, so later ones blend over earlier ones. The
// ReferenceImage pipeline must already be prepared for this format, otherwise nothing is drawn.
void paint_reference_images(WGPURenderPassEncoder pass, const ViewportRenderer& renderer, WGPUTextureFormat format,
                            WGPUBindGroup frame_data, WGPUBindGroup custom_draw,
                            const model::ReferencesContainer& references) {
  if (!frame_data || !custom_draw) return;
  const auto kind = renderer.overlays.find(ViewportOverlay::ReferenceImage);
  if (kind == renderer.overlays.end()) return;
  const auto pipeline = kind->second.pipelines.find(format);
  if (pipeline == kind->second.pipelines.end() || !pipeline->second) return;
  // The state shared by all images is set at the first drawable one, so a board with none leaves
  // the pass untouched.
  bool bound = false;
  for (const model::ImageReference& reference : references.images) {
    if (!reference.visible) continue;
    const auto slot = reference.gpu_cache.cell().borrow();
    // dynamic_cast gives null for an empty slot as well as for a cache of another type, and both
    // are skipped. The borrow lasts for the whole iteration, covering the calls that read the
    // cache.
    const auto* cache = dynamic_cast<const GpuReferenceImageCache*>(slot->get());
    if (!cache || !cache->bind_group || !cache->vertex_buffer) continue;
    if (!bound) {
      wgpu().RenderPassEncoderSetPipeline(pass, pipeline->second.get());
      wgpu().RenderPassEncoderSetBindGroup(pass, 0, frame_data, 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass, 2, custom_draw, 0, nullptr);
      bound = true;
    }
    // Only group 1 and the vertex buffer change per image; groups 0 and 2 stay bound.
    wgpu().RenderPassEncoderSetBindGroup(pass, 1, cache->bind_group.get(), 0, nullptr);
    wgpu().RenderPassEncoderSetVertexBuffer(pass, 0, cache->vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
    // Four vertices in a strip make the two triangles of the quad.
    wgpu().RenderPassEncoderDraw(pass, 4, 1, 0, 0);
  }
}

}  // namespace orvel
