#pragma once
// Images held on the GPU and the leaf widgets that show them through draw events.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "gpu/gpu_resources.h"
#include "toolkit/frame_renderer.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"
#include "webgpu/handles.h"

namespace orvel {

// A texture with its view, a linear clamping sampler and a bind group (binding 0 the view,
// binding 1 the sampler). Shared; the last reference releases the GPU objects.
struct TextureResource {
  webgpu::Texture texture;
  webgpu::TextureView view;
  webgpu::Sampler sampler;
  webgpu::BindGroup bind_group;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using SharedTexture = std::shared_ptr<const TextureResource>;

// RGBA8, sRGB-encoded when the window surface's format is sRGB, linear otherwise.
WGPUTextureFormat texture_resource_format(WGPUTextureFormat surface_format);

// Uploads `rgba` (4 × width × height bytes, rows top first). Refused with an error, and
// nothing created, when the size is 0, above the device's 2D limit, or the byte count
// differs; safe on untrusted sizes.
Result<SharedTexture, std::string> create_texture_resource(GpuResources& gpu, std::span<const std::uint8_t> rgba,
                                                           std::uint32_t width, std::uint32_t height);
// The same from 32-bit RGBA words (red in the lowest byte).
Result<SharedTexture, std::string> create_texture_resource_from_pixels(GpuResources& gpu,
                                                                       std::span<const std::uint32_t> pixels,
                                                                       std::uint32_t width, std::uint32_t height);

// What a texture draw event holds: one more reference to the texture.
class TextureDrawCallback : public DrawEventRenderer, public FrameDrawRenderer {
 public:
  explicit TextureDrawCallback(SharedTexture texture) : texture_(std::move(texture)) {}
  WGPUBindGroup texture(const ResourceDatabase&) override { return texture_->bind_group.get(); }
  // The texels never change: its bind group tells the picture.
  bool picture_key(const ResourceDatabase&, std::vector<std::byte>&) override { return true; }
  const SharedTexture& resource() const { return texture_; }

 private:
  SharedTexture texture_;
};

// Shows the texture stretched over the node (the view gives the node the image's aspect).
class TextureImage : public WidgetOf<TextureImage> {
 public:
  explicit TextureImage(SharedTexture t) : texture(std::move(t)) {}
  SharedTexture texture;
  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  void paint(Painter& painter, std::uint8_t mode) override;
};

// Uses the texture's red channel as coverage of the theme's text colour.
class TextureMask : public WidgetOf<TextureMask> {
 public:
  explicit TextureMask(SharedTexture t) : texture(std::move(t)) {}
  SharedTexture texture;
  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  void paint(Painter& painter, std::uint8_t mode) override;
};

}  // namespace orvel
