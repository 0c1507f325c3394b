/*
 * Makes the long-lived GPU objects of the viewport renderer: the BRDF table, samplers, bind group
 * layouts and pipelines. create_renderer fills the table first, from a cache file or a compute
 * pass, then makes the geometry and resolve pipelines, and then the remaining parts. Both the
 * compute pass and the remaining parts can be put off through the options; finish_brdf_table and
 * make_renderer_part make them later and do nothing when the work is already done. Pipelines that
 * bind the frame data take it at group 0, and those that bind the environment take it at group 2,
 * so bind groups can be shared between passes.
 */
#include "core/state/viewport/viewport_renderer.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/state/viewport/overlay_pipelines.h"
#include "core/state/viewport/surface_gpu_buffers.h"
#include "core/state/viewport/viewport_layouts.h"
#include "state/viewport/viewport_pipeline.h"
#include "webgpu/premultiplied_pipeline.h"

namespace orvel {
namespace {

using webgpu::wgpu;
using shaders::SurfaceShader;

constexpr WGPUShaderStage kVF = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;

// The zeroed entry leaves the buffer, sampler and storage parts unset, which makes the binding a
// texture and nothing else. WebGPU accepts just one kind per entry.
WGPUBindGroupLayoutEntry texture_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                       WGPUTextureSampleType type,
                                       WGPUTextureViewDimension dimension = WGPUTextureViewDimension_2D) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = visibility;
  e.texture.sampleType = type;
  e.texture.viewDimension = dimension;
  return e;
}

WGPUBindGroupLayoutEntry sampler_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                       WGPUSamplerBindingType type = WGPUSamplerBindingType_Filtering) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = visibility;
  e.sampler.type = type;
  return e;
}

// The format is fixed here, so a texture bound through this entry has to be RGBA16Float, as the
// BRDF table is. Write-only access means a compute step cannot read back what it stores.
WGPUBindGroupLayoutEntry storage_texture_entry(std::uint32_t binding,
                                               WGPUTextureViewDimension dimension) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = WGPUShaderStage_Compute;
  e.storageTexture.access = WGPUStorageTextureAccess_WriteOnly;
  e.storageTexture.format = WGPUTextureFormat_RGBA16Float;
  e.storageTexture.viewDimension = dimension;
  return e;
}

// Each call makes a new layout object. WebGPU treats layouts with equal entries as equivalent, so
// a frame bind group made from one of them fits pipelines built with another. Changing the entry
// changes it for all the passes that call this.
webgpu::BindGroupLayout frame_layout(const webgpu::Device& device) {
  return webgpu::create_bind_group_layout(device, "state::viewport::frame_data::bind_group_layout",
                     {webgpu::buffer_layout_entry(0, kVF, WGPUBufferBindingType_Uniform)});
}

// The geometry pipeline places this at group 1 and the forward pipeline at group 3, so the same
// entries are used under two group indices.
webgpu::BindGroupLayout normal_map_layout(const webgpu::Device& device, const char* label) {
  return webgpu::create_bind_group_layout(device, label,
                     {texture_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float),
                      sampler_entry(1, WGPUShaderStage_Fragment)});
}

// Colour, material, sampler, and the BRDF lookup at 4 and 5.
webgpu::BindGroupLayout lit_texture_layout(const webgpu::Device& device, const char* label) {
  // Binding 3 is skipped on purpose of numbering: the linked-list collect layout has the same
  // entries and puts the opaque depth there, which keeps 4 and 5 the same in both.
  const WGPUShaderStage f = WGPUShaderStage_Fragment;
  return webgpu::create_bind_group_layout(device, label,
                     {texture_entry(0, f, WGPUTextureSampleType_Float),
                      texture_entry(1, f, WGPUTextureSampleType_Float), sampler_entry(2, f),
                      texture_entry(4, f, WGPUTextureSampleType_Float), sampler_entry(5, f)});
}


webgpu::ShaderModule module(const webgpu::Device& device, const char* label, SurfaceShader kind) {
  return webgpu::create_wgsl_module(device, label, shaders::surface_shader(kind));
}

// One address mode serves the three axes and one filter serves both magnification and
// minification. The level range of 0 to 32 is wider than any real mip chain, so it does not limit
// sampling.
webgpu::Sampler sampler(const webgpu::Device& device, const char* label, WGPUAddressMode address,
                        WGPUFilterMode filter, WGPUMipmapFilterMode mip) {
  WGPUSamplerDescriptor d{};
  d.label = webgpu::string_view(label);
  d.addressModeU = d.addressModeV = d.addressModeW = address;
  d.magFilter = d.minFilter = filter;
  d.mipmapFilter = mip;
  d.lodMinClamp = 0.0f;
  d.lodMaxClamp = 32.0f;
  // Undefined makes this an ordinary sampler. Any real compare function would turn it into a
  // comparison sampler, which the filtering sampler entries do not accept.
  d.compare = WGPUCompareFunction_Undefined;
  d.maxAnisotropy = 1;
  return webgpu::Sampler(wgpu().DeviceCreateSampler(device.get(), &d));
}

// Linear within a level but nearest between levels, so a lookup uses a single mip level. The
// environment and BRDF samplers in create_renderer blend between levels instead.
webgpu::Sampler repeat_linear(const webgpu::Device& device, const char* label) {
  return sampler(device, label, WGPUAddressMode_Repeat, WGPUFilterMode_Linear,
                 WGPUMipmapFilterMode_Nearest);
}

webgpu::Sampler repeat_nearest(const webgpu::Device& device, const char* label) {
  return sampler(device, label, WGPUAddressMode_Repeat, WGPUFilterMode_Nearest,
                 WGPUMipmapFilterMode_Nearest);
}

// The entry point is fixed, so a shader passed here must name its compute function main. The
// pipeline keeps what it needs of the layout and module, and callers may release theirs
// afterwards.
webgpu::ComputePipeline compute_pipeline(const webgpu::Device& device, const char* label,
                                         const webgpu::PipelineLayout& layout,
                                         const webgpu::ShaderModule& module) {
  WGPUComputePipelineDescriptor d{};
  d.label = webgpu::string_view(label);
  d.layout = layout.get();
  d.compute.module = module.get();
  d.compute.entryPoint = webgpu::string_view("main");
  return webgpu::ComputePipeline(wgpu().DeviceCreateComputePipeline(device.get(), &d));
}

// The BRDF table, computed on the GPU; only the texture and its view are kept.
constexpr std::uint32_t kBrdfTexelBytes = 8;  // RGBA16Float

// What a kept table was made from: its file starts with these bytes.
std::string brdf_cache_key(const GpuResources& gpu, const RendererOptions& options, std::uint32_t tile,
                           std::string_view wgsl) {
  // The adapter name, driver and backend are part of the key, so a table kept on one device or
  // driver is not loaded on another.
  const webgpu::AdapterDetails details = webgpu::adapter_details(gpu.adapter());
  // A change to the size, sample count, tile or shader text gives another key. The old file then
  // fails the comparison in read_kept_table and the table is computed again.
  return fmt::format("orvel brdf table 1\nsize {} samples {} tile {} shader {:016x}\nadapter {} / {} / {}\n",
                     options.brdf_size, options.brdf_sample_count, tile, std::hash<std::string_view>{}(wgsl),
                     details.name, details.driver, int(details.backend));
}

void integrate_brdf_lut(const GpuResources& gpu, const RendererOptions& options, IblResources& ibl);

// Creates the table's texture and view, then fills it in one of three ways: from the cache file,
// by a compute pass now, or by one later. The texture and view exist in each case, so bind groups
// can refer to them before the contents are ready.
void build_brdf_lut(const GpuResources& gpu, const RendererOptions& options, IblResources& ibl) {
  const webgpu::Device& device = gpu.device();
  const std::uint32_t tile = brdf_workgroup_side(gpu.limits());
  const std::string wgsl = shaders::ibl_brdf_lut(tile, options.brdf_sample_count);
  // Widened to size_t before multiplying, so the product does not wrap at 32 bits. A side of 256
  // gives 256 * 256 * 8 = 524288 bytes.
  const std::size_t bytes = std::size_t{options.brdf_size} * options.brdf_size * kBrdfTexelBytes;

  WGPUTextureDescriptor td{};
  td.label = webgpu::string_view("ibl::brdf_lut");
  // Each usage has a user: passes sample the table, the compute pass stores into it, CopySrc lets
  // it be read back for the cache file, and CopyDst lets a kept table be uploaded.
  td.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc |
             WGPUTextureUsage_CopyDst;
  td.dimension = WGPUTextureDimension_2D;
  td.size = {options.brdf_size, options.brdf_size, 1};
  td.format = WGPUTextureFormat_RGBA16Float;
  td.mipLevelCount = 1;
  td.sampleCount = 1;
  ibl.brdf_lut = webgpu::Texture(wgpu().DeviceCreateTexture(device.get(), &td));
  ibl.brdf_lut_view = webgpu::create_default_view(ibl.brdf_lut);

  // Integrating the table is the heaviest part of making a renderer on a software device; the
  // device's own result from an earlier run is the same table.
  if (options.brdf_cache_file) {
    const std::string key = brdf_cache_key(gpu, options, tile, wgsl);
    // An unreadable, mismatched or wrongly sized file gives no value, and control falls through to
    // computing the table. A bad cache costs time but is not an error.
    if (std::optional<std::vector<std::uint8_t>> kept = read_kept_table(*options.brdf_cache_file, key, bytes)) {
      WGPUTexelCopyTextureInfo to{};
      to.texture = ibl.brdf_lut.get();
      to.aspect = WGPUTextureAspect_All;
      WGPUTexelCopyBufferLayout layout{};
      // Rows are tightly packed, as in the file: a side of 256 gives 2048 bytes a row. Queue
      // writes do not need the 256-byte row alignment that buffer copies do.
      layout.bytesPerRow = options.brdf_size * kBrdfTexelBytes;
      layout.rowsPerImage = options.brdf_size;
      const WGPUExtent3D extent{options.brdf_size, options.brdf_size, 1};
      wgpu().QueueWriteTexture(gpu.queue().get(), &to, kept->data(), kept->size(), &layout, &extent);
      // Returns before the deferral check, so a kept table is never marked pending and
      // finish_brdf_table has nothing to do for it.
      return;
    }
  }
  // Deferral puts off just the compute pass; the cache was already tried. Until finish_brdf_table
  // runs, WebGPU gives the unwritten texture as zeros, so lighting that samples it is not yet
  // right.
  if (options.defer_lighting) {
    ibl.brdf_pending = true;
    return;
  }
  integrate_brdf_lut(gpu, options, ibl);
}

// Runs the compute pass into the existing texture, then keeps the result if a cache file is set.
// It may run long after build_brdf_lut and works out the tile and shader again, so it needs the
// same options: the texture already has the size chosen then.
void integrate_brdf_lut(const GpuResources& gpu, const RendererOptions& options, IblResources& ibl) {
  const webgpu::Device& device = gpu.device();
  const std::uint32_t tile = brdf_workgroup_side(gpu.limits());
  const std::string wgsl = shaders::ibl_brdf_lut(tile, options.brdf_sample_count);
  const std::size_t bytes = std::size_t{options.brdf_size} * options.brdf_size * kBrdfTexelBytes;
  // Cleared first, so that a second finish_brdf_table does not compute the table again.
  ibl.brdf_pending = false;

  webgpu::ShaderModule shader = webgpu::create_wgsl_module(device, "ibl::brdf_lut_shader", wgsl);
  webgpu::BindGroupLayout layout =
      webgpu::create_bind_group_layout(device, "ibl::brdf_lut_bind_group_layout",
                  {storage_texture_entry(0, WGPUTextureViewDimension_2D)});
  webgpu::PipelineLayout pl = webgpu::create_pipeline_layout(device, "ibl::brdf_lut_pipeline_layout", {layout.get()});
  webgpu::ComputePipeline pipeline = compute_pipeline(device, "ibl::brdf_lut_pipeline", pl, shader);

  WGPUBindGroupEntry entry{};
  entry.binding = 0;
  entry.textureView = ibl.brdf_lut_view.get();
  WGPUBindGroupDescriptor bd{};
  bd.label = webgpu::string_view("ibl::brdf_lut_bind_group");
  bd.layout = layout.get();
  bd.entryCount = 1;
  bd.entries = &entry;
  webgpu::BindGroup group(wgpu().DeviceCreateBindGroup(device.get(), &bd));

  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(device, "ibl::brdf_lut_encoder");
  WGPUComputePassDescriptor pd{};
  pd.label = webgpu::string_view("ibl::brdf_lut_compute_pass");
  {
    // The block releases the pass encoder before the commands are submitted. The pass must also be
    // ended explicitly, since a command encoder cannot be finished while a pass is open on it.
    webgpu::ComputePassEncoder pass(wgpu().CommandEncoderBeginComputePass(encoder.get(), &pd));
    wgpu().ComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpu().ComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
    // Rounds up so that the last texels are covered. With a side of 100 and a tile of 16, 115 / 16
    // gives 7 groups, reaching 112 texels; rounding down would give 6 and leave the last 4 rows
    // and columns unwritten.
    const std::uint32_t groups = (options.brdf_size + tile - 1) / tile;
    wgpu().ComputePassEncoderDispatchWorkgroups(pass.get(), groups, groups, 1);
    wgpu().ComputePassEncoderEnd(pass.get());
  }
  webgpu::submit(gpu.queue(), encoder);

  if (options.brdf_cache_file) {
    const std::string key = brdf_cache_key(gpu, options, tile, wgsl);
    // The read-back has to follow the submit above, or it would copy a texture not yet written.
    auto texels = webgpu::read_texture(gpu.instance(), device, gpu.queue(), ibl.brdf_lut.get(), options.brdf_size,
                                       options.brdf_size, kBrdfTexelBytes);
    // A failed or short read just skips the file. The table on the GPU is complete either way, and
    // the next run computes it again.
    if (texels && texels->size() == bytes) keep_table(*options.brdf_cache_file, key, *texels);
  }
}

// Builds the layouts and pipeline of one lighting step, with the source and target at group 0 and
// the parameters at group 1. The name only forms labels: "blur" gives "ibl::blur_pipeline" and so
// on.
IblStepResources ibl_step(const webgpu::Device& device, shaders::IblStep step, const char* name) {
  const std::string prefix = std::string("ibl::") + name;
  IblStepResources r;
  r.texture_layout = webgpu::create_bind_group_layout(
      device, (prefix + "_bind_group_layout").c_str(),
      {texture_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_Float,
                     WGPUTextureViewDimension_Cube),
       sampler_entry(1, WGPUShaderStage_Compute),
       storage_texture_entry(2, WGPUTextureViewDimension_2DArray)});
  r.params_layout =
      webgpu::create_bind_group_layout(device, (prefix + "_params_bind_group_layout").c_str(),
                  {webgpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform)});
  webgpu::ShaderModule shader =
      webgpu::create_wgsl_module(device, prefix + "_shader", shaders::ibl_step(step));
  webgpu::PipelineLayout pl = webgpu::create_pipeline_layout(device, (prefix + "_pipeline_layout").c_str(),
                                              {r.texture_layout.get(), r.params_layout.get()});
  r.pipeline = compute_pipeline(device, (prefix + "_pipeline").c_str(), pl, shader);
  return r;
}

// Makes two collect pipelines, which write fragments into storage buffers, and the resolve
// pipeline, which draws from those buffers into a colour target. Needs the limits checked by
// supports_linked_lists; make_renderer_part does not call it without them.
LinkedListResources create_linked_list_pipelines(const webgpu::Device& device) {
  LinkedListResources r;
  webgpu::ShaderModule plain =
      module(device, "render::renderer::ppll_collect::shader", SurfaceShader::PpllCollect);
  webgpu::ShaderModule mapped = module(device, "render::renderer::ppll_collect::normal_map_shader",
                                       SurfaceShader::PpllCollectNormalMap);
  const WGPUShaderStage f = WGPUShaderStage_Fragment;
  // As the forward textures, plus the opaque depth at 3: the shader tests each fragment
  // against it, as early depth testing is not promised for a shader that writes storage.
  r.texture_layout = webgpu::create_bind_group_layout(
      device, "render::renderer::ppll_collect::texture_bind_group_layout",
      {texture_entry(0, f, WGPUTextureSampleType_Float), texture_entry(1, f, WGPUTextureSampleType_Float),
       sampler_entry(2, f), texture_entry(3, f, WGPUTextureSampleType_UnfilterableFloat),
       texture_entry(4, f, WGPUTextureSampleType_Float), sampler_entry(5, f)});
  const WGPUBufferBindingType rw = WGPUBufferBindingType_Storage;
  // Holds the normal map and the four list buffers in one group. Frame, textures and environment
  // already take groups 0 to 2, and WebGPU promises only four groups, so a separate normal map
  // group would be a fifth. The list buffers therefore sit at 2 to 5 here, against 0 to 3 in the
  // plain layout.
  r.normal_map_ppll_layout = webgpu::create_bind_group_layout(
      device, "render::renderer::ppll_collect::normal_map_ppll_bind_group_layout",
      {texture_entry(0, f, WGPUTextureSampleType_Float), sampler_entry(1, f),
       webgpu::buffer_layout_entry(2, f, rw), webgpu::buffer_layout_entry(3, f, rw), webgpu::buffer_layout_entry(4, f, rw),
       webgpu::buffer_layout_entry(5, f, rw)});
  r.ppll_layout = create_ppll_layout(device);
  webgpu::BindGroupLayout frame = frame_layout(device);
  webgpu::BindGroupLayout env = create_environment_layout(device);
  webgpu::PipelineLayout plain_layout =
      webgpu::create_pipeline_layout(device, "render::renderer::ppll_collect::pipeline_layout",
                      {frame.get(), r.texture_layout.get(), env.get(), r.ppll_layout.get()});
  webgpu::PipelineLayout mapped_layout = webgpu::create_pipeline_layout(
      device, "render::renderer::ppll_collect::normal_map_pipeline_layout",
      {frame.get(), r.texture_layout.get(), env.get(), r.normal_map_ppll_layout.get()});
  // The target list is empty because the fragments go to storage buffers. Depth is tested but not
  // written, so collected surfaces do not hide one another.
  PipelineSpec collect{"render::renderer::ppll_collect::pipeline", plain_layout.get(), plain.get(),
                       "vs_ppll_collect", "fs_ppll_collect", true, {}, false, Depth::Test,
                       WGPUCullMode_Back};
  r.collect_pipeline = render_pipeline(device, collect);
  // The spec is reused with a new layout and module, so both modules must have entry points of the
  // same names and the two pipelines share their depth and cull state.
  collect.layout = mapped_layout.get();
  collect.module = mapped.get();
  r.collect_normal_map_pipeline = render_pipeline(device, collect);
  r.linear_sampler = repeat_linear(device, "render::renderer::ppll_collect::linear_sampler");
  r.nearest_sampler = repeat_nearest(device, "render::renderer::ppll_collect::nearest_sampler");
  r.normal_map_sampler = repeat_linear(device, "render::renderer::ppll_collect::normal_map_sampler");

  webgpu::ShaderModule resolve =
      module(device, "render::renderer::ppll_resolve::shader", SurfaceShader::PpllResolve);
  r.resolve_layout = create_ppll_resolve_layout(device);
  webgpu::BindGroupLayout resolve_frame = frame_layout(device);
  webgpu::PipelineLayout resolve_layout =
      webgpu::create_pipeline_layout(device, "render::renderer::ppll_resolve::pipeline_layout",
                      {resolve_frame.get(), r.resolve_layout.get()});
  // Draws without a vertex buffer, so the vertex shader makes its own positions. The result is
  // blended over the colour already in the target, and depth is written.
  r.resolve_pipeline = render_pipeline(
      device, {"render::renderer::ppll_resolve::pipeline", resolve_layout.get(), resolve.get(),
               "vs_ppll_resolve", "fs_ppll_resolve", false, {WGPUTextureFormat_RGBA8Unorm}, true,
               Depth::Write, WGPUCullMode_None});
  return r;
}

ResolveResources create_resolve_pipeline(const webgpu::Device& device) {
  ResolveResources r;
  webgpu::ShaderModule shader =
      module(device, "render::renderer::resolve::shader", SurfaceShader::Resolve);
  const WGPUShaderStage f = WGPUShaderStage_Fragment;
  // The sample types must fit the formats drawn earlier: RG32Float cannot be filtered by default,
  // hence the unfilterable type and non-filtering sampler, and the RGBA16Uint and RGBA8Uint
  // targets need Uint. Changing a target format in the geometry or material pipeline means
  // changing its entry here.
  r.gbuffer_layout = webgpu::create_bind_group_layout(
      device, "render::renderer::resolve::gbuffer_bind_group_layout",
      {texture_entry(0, f, WGPUTextureSampleType_UnfilterableFloat),
       texture_entry(1, f, WGPUTextureSampleType_Uint),
       texture_entry(2, f, WGPUTextureSampleType_Uint),
       sampler_entry(3, f, WGPUSamplerBindingType_NonFiltering),
       texture_entry(4, f, WGPUTextureSampleType_Float), sampler_entry(5, f)});
  webgpu::BindGroupLayout depth = create_scene_depth_layout(device);
  webgpu::BindGroupLayout frame = frame_layout(device);
  webgpu::BindGroupLayout env = create_environment_layout(device);
  webgpu::PipelineLayout layout =
      webgpu::create_pipeline_layout(device, "render::renderer::resolve::pipeline_layout",
                      {frame.get(), r.gbuffer_layout.get(), env.get(), depth.get()});
  // No vertex buffer, blending or depth test: each covered pixel is replaced. Scene depth comes in
  // as a bound texture at group 3, not as an attachment.
  r.pipeline = render_pipeline(device, {"render::renderer::resolve::pipeline", layout.get(),
                                        shader.get(), "vs_resolve", "fs_resolve", false,
                                        {WGPUTextureFormat_RGBA8Unorm}, false, Depth::None,
                                        WGPUCullMode_None});
  return r;
}

}  // namespace

// Tells whether the linked-list pipelines can be made on a device with these limits. Both collect
// layouts bind four storage buffers in the fragment stage, hence the 4.
bool supports_linked_lists(const webgpu::LimitsWithCompat& limits) {
  // The fragment stage has a limit of its own because compatibility-level devices may allow fewer
  // storage buffers there than the general per-stage limit says.
  return limits.compat.maxStorageBuffersInFragmentStage >= 4 &&
         limits.limits.maxStorageBuffersPerShaderStage >= 4 &&
         limits.limits.maxStorageBufferBindingSize >= 12;
}

// Gives the texels that follow the key in the file, or nothing if the file is missing, starts with
// another key, or does not hold exactly `bytes` bytes after it. The caller need not tell these
// cases apart.
std::optional<std::vector<std::uint8_t>> read_kept_table(const std::filesystem::path& file, const std::string& key,
                                                        std::size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(key.size(), '\0');
  // Reads exactly as many bytes as the expected key has, so no length needs to be stored. A file
  // shorter than the key fails the read before the comparison.
  if (!in.read(head.data(), std::streamsize(head.size())) || head != key) return std::nullopt;
  std::vector<std::uint8_t> texels(bytes);
  if (!in.read(reinterpret_cast<char*>(texels.data()), std::streamsize(bytes))) return std::nullopt;
  // Extra bytes also reject the file. Without this check, a file holding a longer table under the
  // same key would pass with its end cut off.
  if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return texels;
}

// Writes the key and then the texels, the layout read_kept_table expects. Failures are silent: the
// cache only saves time, and a run without it computes the table.
void keep_table(const std::filesystem::path& file, const std::string& key, std::span<const std::uint8_t> texels) {
  // Written whole under another name first: a run that reads the file never sees half of it.
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::filesystem::path partial = file;
  // The process id keeps two runs that write at once from sharing a partial file. It stays in the
  // target's directory, so the rename does not cross file systems.
  partial += fmt::format(".{}.partial", ::getpid());
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(key.data(), std::streamsize(key.size()));
    out.write(reinterpret_cast<const char*>(texels.data()), std::streamsize(texels.size()));
    // Also catches a file that could not be opened, for instance because the directory could not
    // be made, since the stream has stayed in a failed state since then. The file is closed before
    // it is removed.
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(partial, ignored);
      return;
    }
  }
  // The stream has been closed by the end of the block above. On POSIX the rename replaces an
  // older file in one step, so a reader sees either the old table or the new one.
  std::filesystem::rename(partial, file, ignored);
  if (ignored) std::filesystem::remove(partial, ignored);
}

// Gives the side of the square workgroup. A side of 16 needs 16 * 16 = 256 invocations, so a
// device that allows only 128 gets 8, which needs 64. The shader, the dispatch count and the cache
// key all use this value and must agree.
std::uint32_t brdf_workgroup_side(const WGPULimits& limits) {
  return limits.maxComputeInvocationsPerWorkgroup >= 256 && limits.maxComputeWorkgroupSizeX >= 16 &&
                 limits.maxComputeWorkgroupSizeY >= 16
             ? 16
             : 8;
}

// Two cube textures share the one sampler at 3, with a uniform buffer between them at 1. The
// collect, resolve, material and forward pipelines all put this at group 2, so a new entry here
// has to suit all of them.
webgpu::BindGroupLayout create_environment_layout(const webgpu::Device& device) {
  const WGPUShaderStage f = WGPUShaderStage_Fragment;
  return webgpu::create_bind_group_layout(
      device, "Environment Bind Group Layout",
      {texture_entry(0, f, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
       webgpu::buffer_layout_entry(1, f, WGPUBufferBindingType_Uniform),
       texture_entry(2, f, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
       sampler_entry(3, f)});
}

// The four buffers are writable from the fragment stage, as collecting needs. The normal-mapped
// collect layout repeats them at 2 to 5, so a buffer added here must be added there and counted in
// supports_linked_lists.
webgpu::BindGroupLayout create_ppll_layout(const webgpu::Device& device) {
  const WGPUShaderStage f = WGPUShaderStage_Fragment;
  const WGPUBufferBindingType rw = WGPUBufferBindingType_Storage;
  return webgpu::create_bind_group_layout(device, "state::viewport::ppll::bind_group_layout",
                     {webgpu::buffer_layout_entry(0, f, rw), webgpu::buffer_layout_entry(1, f, rw), webgpu::buffer_layout_entry(2, f, rw),
                      webgpu::buffer_layout_entry(3, f, rw)});
}

// Resolving binds two buffers, read-only, so its shader cannot change the lists while drawing from
// them.
webgpu::BindGroupLayout create_ppll_resolve_layout(const webgpu::Device& device) {
  const WGPUShaderStage f = WGPUShaderStage_Fragment;
  return webgpu::create_bind_group_layout(device, "state::viewport::ppll::resolve_bind_group_layout",
                     {webgpu::buffer_layout_entry(0, f, WGPUBufferBindingType_ReadOnlyStorage),
                      webgpu::buffer_layout_entry(1, f, WGPUBufferBindingType_ReadOnlyStorage)});
}

// Makes the pass that lays down scene depth along with one RG32Float target, with and without a
// normal map. It writes depth that the material pass then only tests, so it has to be drawn first.
GbufferGeometryResources create_gbuffer_geometry_pipelines(const webgpu::Device& device) {
  GbufferGeometryResources r;
  webgpu::ShaderModule plain =
      module(device, "render::renderer::gbuffer_geometry::shader", SurfaceShader::GbufferGeometry);
  webgpu::ShaderModule mapped = module(device, "render::renderer::gbuffer_geometry::normal_map_shader",
                                       SurfaceShader::GbufferGeometryNormalMap);
  webgpu::BindGroupLayout frame = frame_layout(device);
  r.normal_map_layout = normal_map_layout(
      device, "render::renderer::gbuffer_geometry::normal_map_bind_group_layout");
  webgpu::PipelineLayout plain_layout =
      webgpu::create_pipeline_layout(device, "render::renderer::gbuffer_geometry::pipeline_layout", {frame.get()});
  webgpu::PipelineLayout mapped_layout =
      webgpu::create_pipeline_layout(device, "render::renderer::gbuffer_geometry::normal_map_pipeline_layout",
                      {frame.get(), r.normal_map_layout.get()});
  // Blending is off because RG32Float is not blendable by default. The spec holds raw handles, so
  // the modules and layouts above must live until both pipelines are made.
  PipelineSpec spec{"render::renderer::gbuffer_geometry::pipeline", plain_layout.get(),
                    plain.get(), "vs_gbuffer_geometry", "fs_gbuffer_geometry", true,
                    {WGPUTextureFormat_RG32Float}, false, Depth::Write, WGPUCullMode_Back};
  r.pipeline = render_pipeline(device, spec);
  // Only the label, layout and module change. Targets, depth and culling carry over, so both
  // variants can be drawn in the same render pass.
  spec.label = "render::renderer::gbuffer_geometry::normal_map_pipeline";
  spec.layout = mapped_layout.get();
  spec.module = mapped.get();
  r.normal_map_pipeline = render_pipeline(device, spec);
  r.normal_map_sampler =
      repeat_linear(device, "render::renderer::gbuffer_geometry::normal_map_sampler");
  return r;
}

// Draws the meshes again into two integer targets. Depth is tested against what the geometry pass
// left and not written, and blending stays off because integer formats cannot be blended.
GbufferMaterialResources create_gbuffer_material_pipeline(const webgpu::Device& device) {
  GbufferMaterialResources r;
  webgpu::ShaderModule shader =
      module(device, "render::renderer::gbuffer_material::shader", SurfaceShader::GbufferMaterial);
  const WGPUShaderStage f = WGPUShaderStage_Fragment;
  r.texture_layout = webgpu::create_bind_group_layout(device, "render::renderer::gbuffer_material::texture_bind_group_layout",
                                 {texture_entry(0, f, WGPUTextureSampleType_Float),
                                  texture_entry(1, f, WGPUTextureSampleType_Float),
                                  sampler_entry(2, f)});
  webgpu::BindGroupLayout frame = frame_layout(device);
  webgpu::BindGroupLayout env = create_environment_layout(device);
  webgpu::PipelineLayout layout =
      webgpu::create_pipeline_layout(device, "render::renderer::gbuffer_material::pipeline_layout",
                      {frame.get(), r.texture_layout.get(), env.get()});
  r.pipeline = render_pipeline(
      device, {"render::renderer::gbuffer_material::pipeline", layout.get(), shader.get(),
               "vs_gbuffer_material", "fs_gbuffer_material", true,
               {WGPUTextureFormat_RGBA16Uint, WGPUTextureFormat_RGBA8Uint}, false, Depth::Test,
               WGPUCullMode_Back});
  r.sampler = repeat_linear(device, "render::renderer::gbuffer_material::sampler");
  return r;
}

// Makes the pipelines that light surfaces as they are drawn, straight into an RGBA8Unorm target
// with premultiplied blending. They write depth as well as testing it, unlike the collect
// pipelines, so draw order affects what shows through.
ForwardResources create_forward_geometry_pipelines(const webgpu::Device& device) {
  ForwardResources r;
  webgpu::ShaderModule plain =
      module(device, "render::renderer::forward_geometry::shader", SurfaceShader::ForwardGeometry);
  webgpu::ShaderModule mapped = module(device, "render::renderer::forward_geometry::normal_map_shader",
                                       SurfaceShader::ForwardGeometryNormalMap);
  r.texture_layout =
      lit_texture_layout(device, "render::renderer::forward_geometry::texture_bind_group_layout");
  r.normal_map_layout = normal_map_layout(
      device, "render::renderer::forward_geometry::normal_map_bind_group_layout");
  webgpu::BindGroupLayout frame = frame_layout(device);
  webgpu::BindGroupLayout env = create_environment_layout(device);
  webgpu::PipelineLayout plain_layout =
      webgpu::create_pipeline_layout(device, "render::renderer::forward_geometry::pipeline_layout",
                      {frame.get(), r.texture_layout.get(), env.get()});
  // The normal map goes last, at group 3, so groups 0 to 2 match the plain layout and can stay
  // bound when switching between the two pipelines.
  webgpu::PipelineLayout mapped_layout =
      webgpu::create_pipeline_layout(device, "render::renderer::forward_geometry::normal_map_pipeline_layout",
                      {frame.get(), r.texture_layout.get(), env.get(), r.normal_map_layout.get()});
  PipelineSpec spec{"render::renderer::forward_geometry::pipeline", plain_layout.get(),
                    plain.get(), "vs_forward_geometry", "fs_forward_geometry", true,
                    {WGPUTextureFormat_RGBA8Unorm}, true, Depth::Write, WGPUCullMode_Back};
  r.pipeline = render_pipeline(device, spec);
  spec.label = "render::renderer::forward_geometry::normal_map_pipeline";
  spec.layout = mapped_layout.get();
  spec.module = mapped.get();
  r.normal_map_pipeline = render_pipeline(device, spec);
  r.linear_sampler = repeat_linear(device, "render::renderer::forward_geometry::linear_sampler");
  r.nearest_sampler = repeat_nearest(device, "render::renderer::forward_geometry::nearest_sampler");
  r.normal_map_sampler =
      repeat_linear(device, "render::renderer::forward_geometry::normal_map_sampler");
  return r;
}

namespace {

// Tells whether a part needs no more work. A part that was never made has null pipeline handles,
// which test as false. Linked lists also count as done on a device that cannot support them, which
// is how make_renderer_part comes to skip them.
bool has_renderer_part(const ViewportRenderer& r, RendererPart part) {
  switch (part) {
    case RendererPart::LightingSteps:
      return r.ibl.downsample.pipeline && r.ibl.roughness.pipeline && r.ibl.blur.pipeline;
    case RendererPart::MaterialPass:
      return bool(r.gbuffer_material.pipeline);
    case RendererPart::Forward:
      return bool(r.forward.pipeline);
    case RendererPart::LinkedLists:
      return r.linked_lists.has_value() || !r.lists_supported;
  }
  // Reached only for a value outside the cases above. Answering true makes make_renderer_part
  // leave the renderer alone.
  return true;
}

}  // namespace

// Does the compute pass that defer_lighting put off, and nothing if the table was loaded or
// computed already. Pass the options the renderer was created with, since the texture has their
// size.
void finish_brdf_table(const GpuResources& gpu, const RendererOptions& options, ViewportRenderer& renderer) {
  if (renderer.ibl.brdf_pending) integrate_brdf_lut(gpu, options, renderer.ibl);
}

// Makes one part if it is not there yet, so it can be called before each use at little cost. With
// unsupported linked lists it returns having made nothing, so callers must still check that
// linked_lists holds a value.
void make_renderer_part(ViewportRenderer& r, const webgpu::Device& device, RendererPart part) {
  if (has_renderer_part(r, part)) return;
  switch (part) {
    case RendererPart::LightingSteps:
      // The three steps are made as a set: if any one pipeline is null, all of them are built
      // again and replace the old ones.
      r.ibl.downsample = ibl_step(device, shaders::IblStep::Downsample, "downsample");
      r.ibl.roughness = ibl_step(device, shaders::IblStep::Roughness, "roughness");
      r.ibl.blur = ibl_step(device, shaders::IblStep::Blur, "blur");
      return;
    case RendererPart::MaterialPass:
      r.gbuffer_material = create_gbuffer_material_pipeline(device);
      return;
    case RendererPart::Forward:
      r.forward = create_forward_geometry_pipelines(device);
      return;
    case RendererPart::LinkedLists:
      r.linked_lists = create_linked_list_pipelines(device);
      return;
  }
}

// Makes a renderer that is ready for the geometry and resolve passes. With defer_parts or
// defer_lighting set, the caller has to call make_renderer_part or finish_brdf_table before using
// what was put off.
ViewportRenderer create_renderer(const GpuResources& gpu, const RendererOptions& options) {
  const webgpu::Device& device = gpu.device();
  ViewportRenderer r;
  build_brdf_lut(gpu, options, r.ibl);
  // Clamped, not repeated, so that linear filtering at one edge of the table does not mix in
  // values from the opposite edge.
  r.ibl.brdf_lut_sampler = sampler(device, "render::renderer::brdf_lut_sampler",
                                   WGPUAddressMode_ClampToEdge, WGPUFilterMode_Linear,
                                   WGPUMipmapFilterMode_Linear);
  r.ibl.env_sampler = sampler(device, "ibl::env_sampler", WGPUAddressMode_ClampToEdge,
                              WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear);
  // Limits given in the options replace the device's own for this check. It must come before the
  // parts are made, because has_renderer_part reads the result; set later, it could make the
  // linked lists be skipped or built wrongly.
  r.lists_supported = supports_linked_lists(options.limits ? *options.limits : webgpu::device_limits(device));
  r.gbuffer_geometry = create_gbuffer_geometry_pipelines(device);
  r.resolve = create_resolve_pipeline(device);
  // The geometry and resolve pipelines above are made regardless; this setting covers only the
  // parts listed in kRendererParts.
  if (!options.defer_parts)
    for (RendererPart part : kRendererParts) make_renderer_part(r, device, part);
  return r;
}

}  // namespace orvel
