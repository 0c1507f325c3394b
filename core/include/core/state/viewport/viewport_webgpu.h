#pragma once
// The viewport preparation's GPU side on the real device: the renderer, texture set and
// G-buffer textures, the normal-map texture and the environment cubes with their one-shot
// compute chain.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/reference.h"
#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "core/state/viewport/viewport_renderer.h"
#include "core/state/viewport/viewport_sync.h"
#include "gpu/gpu_resources.h"

namespace orvel {

struct GpuTextureSetTextures final : TextureSetTextures {
  webgpu::Texture color;
  webgpu::TextureView color_view;
  webgpu::Texture material;
  webgpu::TextureView material_view;
};

struct GpuViewportGbuffer final : ViewportGbufferGpu {
  webgpu::Texture normal;  // rg32float
  webgpu::TextureView normal_view;
  webgpu::Texture color_alpha;  // rgba16uint
  webgpu::TextureView color_alpha_view;
  webgpu::Texture metal_roughness_bump;  // rgba8uint
  webgpu::TextureView metal_roughness_bump_view;
  // The GPU objects the panel's scene picture key names (PanelViewState::scene_picture), and
  // those of the key being built: held with the key, so that no new object can take the handle
  // of one the kept picture was drawn from.
  struct PictureHolds {
    std::vector<webgpu::Buffer> buffers;
    std::vector<webgpu::TextureView> views;
    webgpu::BindGroup environment;
  };
  PictureHolds picture_holds, picture_holds_next;
};

struct EnvironmentGpuResources final : EnvironmentGpu {
  EnvironmentSizes sizes;
  IblSettings settings;
  WGPUTextureFormat cube_format = WGPUTextureFormat_RGBA16Float;
  webgpu::Texture cubemap;
  webgpu::TextureView cubemap_view;
  webgpu::Texture blurred;  // null without a blur
  webgpu::TextureView blurred_view;
  webgpu::TextureView blurred_storage_view;
  webgpu::Texture downsampled;
  webgpu::TextureView downsampled_view;
  // One single-level texture per downsampled level: written by its pass, read as a cube by the
  // next and copied into `downsampled`. A compatibility-level device cannot bind two mip
  // ranges of one texture in one dispatch.
  std::vector<webgpu::Texture> downsampled_levels;
  std::vector<webgpu::TextureView> downsampled_mip_views;         // write views
  std::vector<webgpu::TextureView> downsampled_mip_source_views;  // cube views
  webgpu::Buffer irradiance_buffer;
  webgpu::Texture prefiltered;
  webgpu::TextureView prefiltered_view;
  std::vector<webgpu::TextureView> prefiltered_mip_views;
  webgpu::Sampler sampler;
  webgpu::BindGroupLayout layout;
  webgpu::BindGroup bind_group;
};

// The texels as stored in the environment cube: half floats (clamped) unless the cube is
// rgba32float.
std::vector<std::uint8_t> environment_layer_bytes(const EnvironmentMap& environment, std::uint32_t face,
                                                  WGPUTextureFormat format);

EnvironmentGpuResources create_environment_gpu_resources(const GpuResources& gpu, const EnvironmentMap& environment);
void encode_ibl_passes(const GpuResources& gpu, const ViewportRenderer& renderer,
                       const EnvironmentGpuResources& resources, const webgpu::CommandEncoder& encoder);

// The texture, view and sampler-free default view of a surface's normal map.
struct GpuNormalMapTexture final : model::NormalMapGpuTexture {
  webgpu::Texture texture;
  webgpu::TextureView view;
};

// Makes the surface's normal-map texture when it has none (RGB expanded to RGBA, alpha 255).
// A map with fewer pixels than its resolution needs gets no texture; the reason goes to
// standard error.
void create_normal_map_texture(const model::NormalMapData& normal_map, model::SurfaceRuntime& runtime,
                               const GpuResources& gpu);

class WebGpuViewport final : public ViewportGpu {
 public:
  explicit WebGpuViewport(RendererOptions options = {}) : options_(std::move(options)) {}

  // The device and the frame's encoder for the next preparation.
  void begin_frame(GpuResources& gpu, const webgpu::CommandEncoder& encoder) {
    gpu_ = &gpu;
    encoder_ = &encoder;
    ++frames_begun_;
  }
  const ViewportRenderer* renderer() const { return renderer_ ? &*renderer_ : nullptr; }
  // The panels' draw events make their overlay and reference pipelines on it lazily.
  ViewportRenderer* renderer() { return renderer_ ? &*renderer_ : nullptr; }

  // Integrates the BRDF table the first frame left out, on `gpu`; false when there is none left
  // or no renderer. The renderer parts and overlay kinds no frame has drawn are not made here:
  // each holds a compiled program of about a megabyte in a software driver, and is made by the
  // frame that first draws with it.
  bool prepare_next_pipeline(const GpuResources& gpu);

  // Makes the renderer on `gpu` unless there is one: it needs only the device, so it can be
  // made while the first document is still being built. The frames on `gpu` then keep it.
  void prepare_renderer(const GpuResources& gpu);

  bool has_renderer() const override { return renderer_.has_value(); }
  void create_renderer() override;
  void drop_renderer() override { renderer_.reset(); }
  void refresh_surface(const model::MeshSurface& surface, model::SurfaceRuntime& runtime,
                       std::span<const model::TextureSet> texture_sets) override;
  std::unique_ptr<EnvironmentGpu> create_environment(const EnvironmentMap& environment) override;
  void record_ibl_passes(const EnvironmentMap& environment) override;
  bool lighting_waits(const EnvironmentMap& environment) const override;
  std::unique_ptr<TextureSetTextures> create_texture_set_textures(TextureSetTexturesKind kind, std::uint32_t width,
                                                                  std::uint32_t height, bool has_material) override;
  void write_texture_set(TextureSetTextures& textures, bool material, const TexelRect& rect,
                         std::span<const std::byte> texels) override;
  std::unique_ptr<ViewportGbufferGpu> create_gbuffer(std::uint32_t width, std::uint32_t height) override;
  void write_gbuffer(ViewportGbufferGpu& gbuffer, bool material, const TexelRect& rect,
                     std::span<const std::byte> texels) override;
  std::unique_ptr<model::ReferenceImageGpuCache> create_reference_cache(std::span<const std::uint8_t> rgba,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         std::span<const std::uint8_t> thumbnail,
                                                                         const std::array<float, 16>& vertices) override;
  SharedTexture create_rgba_texture(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                    std::uint32_t height) override;
  SharedTexture create_asset_texture(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height) override;
  SharedTexture create_coverage_texture(std::span<const std::uint8_t> coverage, std::uint32_t width,
                                        std::uint32_t height) override;
  void write_coverage_texture(const TextureResource& texture, std::span<const std::uint8_t> coverage) override;

 private:
  RendererOptions options_;
  std::optional<ViewportRenderer> renderer_;
  GpuResources* gpu_ = nullptr;
  const webgpu::CommandEncoder* encoder_ = nullptr;
  std::uint64_t frames_begun_ = 0;
};

}  // namespace orvel
