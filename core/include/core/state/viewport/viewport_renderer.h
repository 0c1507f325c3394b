#pragma once
// The fixed GPU objects every viewport panel draws with: the lit surface pipelines (G-buffer,
// resolve, forward and the optional per-pixel linked lists), the environment-lighting compute
// steps, samplers, the BRDF lookup table, and per overlay kind the pipelines the draw code
// builds for its target formats. Built once per device; no per-panel state.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu_resources.h"
#include "shaders/shaders.h"
#include "webgpu/webgpu.h"

namespace orvel {

inline constexpr std::uint32_t kBrdfLutSize = 512;
inline constexpr std::uint32_t kBrdfSampleCount = 1024;

struct RendererOptions {
  // Side of the square BRDF table and directions integrated per texel; tests make them small.
  std::uint32_t brdf_size = kBrdfLutSize;
  std::uint32_t brdf_sample_count = kBrdfSampleCount;
  // Where the table the device integrated is kept between runs, with what it was made from;
  // none: integrated at every creation. A file made from anything else is made again.
  std::optional<std::filesystem::path> brdf_cache_file;
  // Likewise for the blurred and prefiltered environment cubes the lighting passes make; the
  // passes are skipped when the file holds cubes made from the same environment.
  std::optional<std::filesystem::path> lighting_cache_file;
  // The limits the linked-list capability test reads; the device's when empty.
  std::optional<webgpu::LimitsWithCompat> limits;
  // Leaves out every RendererPart: each is made on its first use.
  // A first frame of the CPU-shaded scene uses none of them, and on a software device each
  // pipeline costs tens of milliseconds.
  bool defer_parts = false;
  // Leaves what makes the environment's light until a frame has been shown: the BRDF table when
  // none is kept, and the lighting passes when no cubes are kept. On a software device they take
  // seconds; the first frame goes without that light, the next one has it.
  bool defer_lighting = false;
};

// What a renderer made with `defer_parts` leaves for later.
enum class RendererPart : std::uint8_t { LightingSteps, MaterialPass, Forward, LinkedLists };
inline constexpr std::array<RendererPart, 4> kRendererParts{RendererPart::LightingSteps, RendererPart::MaterialPass,
                                                            RendererPart::Forward, RendererPart::LinkedLists};

// Per-pixel linked lists need four storage buffers in the fragment stage (and per stage) and
// room for one 12-byte node in a storage binding.
bool supports_linked_lists(const webgpu::LimitsWithCompat& limits);

// The BRDF workgroup is 16 x 16 where the device grants 256 invocations, else 8 x 8.
std::uint32_t brdf_workgroup_side(const WGPULimits& limits);

struct IblStepResources {
  webgpu::BindGroupLayout texture_layout;
  webgpu::BindGroupLayout params_layout;
  webgpu::ComputePipeline pipeline;
};

struct IblResources {
  webgpu::Texture brdf_lut;  // rgba16float: r scale, g bias of the split-sum specular term
  bool brdf_pending = false;  // left all zero by defer_lighting, not yet integrated
  webgpu::TextureView brdf_lut_view;
  webgpu::Sampler brdf_lut_sampler;
  webgpu::Sampler env_sampler;
  IblStepResources downsample;
  IblStepResources roughness;
  IblStepResources blur;
};

struct GbufferGeometryResources {
  webgpu::RenderPipeline pipeline;
  webgpu::RenderPipeline normal_map_pipeline;
  webgpu::BindGroupLayout normal_map_layout;
  webgpu::Sampler normal_map_sampler;
};

struct GbufferMaterialResources {
  webgpu::RenderPipeline pipeline;
  webgpu::BindGroupLayout texture_layout;
  webgpu::Sampler sampler;
};

struct ForwardResources {
  webgpu::RenderPipeline pipeline;
  webgpu::RenderPipeline normal_map_pipeline;
  webgpu::BindGroupLayout texture_layout;
  webgpu::BindGroupLayout normal_map_layout;
  webgpu::Sampler linear_sampler;
  webgpu::Sampler nearest_sampler;
  webgpu::Sampler normal_map_sampler;
};

struct LinkedListResources {
  webgpu::RenderPipeline collect_pipeline;
  webgpu::RenderPipeline collect_normal_map_pipeline;
  webgpu::BindGroupLayout texture_layout;
  webgpu::BindGroupLayout normal_map_ppll_layout;
  webgpu::BindGroupLayout ppll_layout;
  webgpu::Sampler linear_sampler;
  webgpu::Sampler nearest_sampler;
  webgpu::Sampler normal_map_sampler;
  webgpu::RenderPipeline resolve_pipeline;
  webgpu::BindGroupLayout resolve_layout;
};

struct ResolveResources {
  webgpu::RenderPipeline pipeline;
  webgpu::BindGroupLayout gbuffer_layout;
};

struct OverlayKindResources {
  // Filled by the draw code on first use, per colour format of its target.
  std::map<WGPUTextureFormat, webgpu::RenderPipeline> pipelines;
};

struct ViewportRenderer {
  IblResources ibl;
  GbufferGeometryResources gbuffer_geometry;
  GbufferMaterialResources gbuffer_material;
  ForwardResources forward;
  std::optional<LinkedListResources> linked_lists;  // absent without the capability
  bool lists_supported = false;                     // the capability
  ResolveResources resolve;
  // One entry per overlay kind; the UV wireframe's padding lines are a kind of their own.
  std::map<shaders::ViewportOverlay, OverlayKindResources> overlays;
  webgpu::Buffer uv2d_grid_uniform_buffer;  // filled by the draw code
  webgpu::BindGroup uv2d_grid_bind_group;
  // What the grid buffer holds; meaningful once the buffer exists.
  std::array<std::uint32_t, 2> uv2d_grid_resolution{};
  float uv2d_grid_aspect = 0.0f;
};

// Builds everything (but the deferred parts when asked) and submits the BRDF lookup pass
// (without waiting for it), unless the table is read from its keep or left for later.
ViewportRenderer create_renderer(const GpuResources& gpu, const RendererOptions& options = {});

// Integrates the BRDF table that `defer_lighting` left out (and keeps it where the options say);
// nothing when it is there.
void finish_brdf_table(const GpuResources& gpu, const RendererOptions& options, ViewportRenderer& renderer);

// Makes `part` when it is missing; the linked lists only where the device supports them.
void make_renderer_part(ViewportRenderer& renderer, const webgpu::Device& device, RendererPart part);

GbufferGeometryResources create_gbuffer_geometry_pipelines(const webgpu::Device& device);
GbufferMaterialResources create_gbuffer_material_pipeline(const webgpu::Device& device);
ForwardResources create_forward_geometry_pipelines(const webgpu::Device& device);

// Bytes the device made, kept between runs in `file` after the text `key` saying what they
// were made from: the kept bytes when the file holds exactly `bytes` of them made from `key`,
// else none.
std::optional<std::vector<std::uint8_t>> read_kept_table(const std::filesystem::path& file, const std::string& key,
                                                        std::size_t bytes);
void keep_table(const std::filesystem::path& file, const std::string& key, std::span<const std::uint8_t> texels);

// Layouts the scene passes build their bind groups against.
webgpu::BindGroupLayout create_environment_layout(const webgpu::Device& device);
webgpu::BindGroupLayout create_ppll_layout(const webgpu::Device& device);
webgpu::BindGroupLayout create_ppll_resolve_layout(const webgpu::Device& device);

}  // namespace orvel
