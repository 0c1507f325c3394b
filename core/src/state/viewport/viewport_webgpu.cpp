/*
 * Builds the GPU objects a viewport draws with: environment lighting cubes, normal maps, texture
 * sets and gbuffer textures. create_environment_gpu_resources uploads the source cube and
 * allocates the derived ones; record_ibl_passes fills those later, either from a kept file or by
 * the compute passes of encode_ibl_passes. The file, its readback and its upload all walk the list
 * made by kept_levels, so they agree on byte order. Texel uploads go through the queue and
 * therefore run before command buffers submitted after them.
 */
#include "core/state/viewport/viewport_webgpu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "core/state/viewport/overlay_resources.h"
#include "core/state/viewport/surface_gpu_buffers.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

using webgpu::wgpu;

// Creates a single-sampled 2D texture whose array layers serve as cube faces. `binding_view` is
// the shape in which shaders will sample it, which may differ from the shape used for storage
// writes.
webgpu::Texture make_texture(const webgpu::Device& device, const std::string& label, WGPUTextureFormat format,
                             WGPUTextureUsage usage, std::uint32_t width, std::uint32_t height,
                             std::uint32_t layers, std::uint32_t levels, WGPUTextureViewDimension binding_view) {
  // A compatibility-level device fixes at creation how the texture is viewed when sampled.
  WGPUTextureBindingViewDimensionDescriptor dimension{};
  dimension.chain.sType = WGPUSType_TextureBindingViewDimensionDescriptor;
  dimension.textureBindingViewDimension = binding_view;
  WGPUTextureDescriptor d{};
  // The chained struct and the label are read during the create call, so both may be locals that
  // end with this function.
  d.nextInChain = &dimension.chain;
  d.label = webgpu::string_view(label);
  d.usage = usage;
  d.dimension = WGPUTextureDimension_2D;
  d.size = {width, height, layers};
  d.format = format;
  d.mipLevelCount = levels;
  d.sampleCount = 1;
  return webgpu::Texture(wgpu().DeviceCreateTexture(device.get(), &d));
}

// The view begins at layer 0 and callers pass six layers for both shapes: Cube for sampling by
// direction, 2DArray for storage writes, since WebGPU has no cube storage textures.
webgpu::TextureView make_view(const webgpu::Texture& texture, const std::string& label, WGPUTextureFormat format,
                              WGPUTextureViewDimension dimension, std::uint32_t base_level, std::uint32_t levels,
                              std::uint32_t layers) {
  WGPUTextureViewDescriptor d{};
  d.label = webgpu::string_view(label);
  d.format = format;
  d.dimension = dimension;
  d.baseMipLevel = base_level;
  d.mipLevelCount = levels;
  d.baseArrayLayer = 0;
  d.arrayLayerCount = layers;
  d.aspect = WGPUTextureAspect_All;
  return webgpu::TextureView(wgpu().TextureCreateView(texture.get(), &d));
}

// Writes a rectangle of one layer and one mip level. `data` must hold height rows of width *
// bytes_per_texel bytes. The queue copies it during the call, so the caller may free it on return.
void write_texture(const webgpu::Queue& queue, WGPUTexture texture, std::uint32_t level, std::uint32_t x,
                   std::uint32_t y, std::uint32_t layer, std::uint32_t width, std::uint32_t height,
                   std::uint32_t bytes_per_texel, const void* data, std::size_t size) {
  WGPUTexelCopyTextureInfo to{};
  to.texture = texture;
  to.mipLevel = level;
  to.origin = {x, y, layer};
  to.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{};
  // Queue writes accept tightly packed rows; the 256-byte row alignment applies to copies recorded
  // in an encoder.
  layout.bytesPerRow = width * bytes_per_texel;
  layout.rowsPerImage = height;
  const WGPUExtent3D extent{width, height, 1};
  wgpu().QueueWriteTexture(queue.get(), &to, data, size, &layout, &extent);
}

// Fills the buffer through its initial mapping, so the content is in place before any command can
// read it. WebGPU asks that a buffer mapped at creation have a size that is a multiple of 4.
webgpu::Buffer buffer_with(const webgpu::Device& device, const std::string& label, WGPUBufferUsage usage,
                           const void* data, std::size_t size) {
  webgpu::Buffer b = webgpu::create_buffer(device, label, usage, size, true);
  if (void* mapped = wgpu().BufferGetMappedRange(b.get(), 0, size)) std::memcpy(mapped, data, size);
  // A buffer that is still mapped cannot be used by a submission, so the unmap has to come before
  // the buffer is handed out.
  wgpu().BufferUnmap(b.get());
  return b;
}

// Builds the per-level labels: "downsampled_mip", 2 and "_view" give "downsampled_mip2_view".
std::string numbered(const char* head, std::uint32_t k, const char* tail) {
  return head + std::to_string(k) + tail;
}

// One step of the chain: its parameter block, its two bind groups and one dispatch over the
// faces of `size`.
void dispatch_step(const webgpu::Device& device, const webgpu::CommandEncoder& encoder, const IblStepResources& step,
                   const std::string& params_label, const std::string& params_group_label,
                   const std::string& textures_group_label, const std::string& pass_label, const void* params,
                   std::size_t params_size, const webgpu::TextureView& source, const webgpu::Sampler& sampler,
                   const webgpu::TextureView& target, std::uint32_t size) {
  // Each step gets a fresh uniform buffer. The dispatches run only after submission, so one buffer
  // rewritten between steps would show all of them its last content. The recorded commands keep
  // the buffer and groups alive after these locals are released.
  const webgpu::Buffer buffer = buffer_with(device, params_label, WGPUBufferUsage_Uniform, params, params_size);
  const webgpu::BindGroup params_group =
      webgpu::create_bind_group(device, step.params_layout, {webgpu::bind_buffer(0, buffer)}, params_group_label);
  const webgpu::BindGroup textures = webgpu::create_bind_group(
      device, step.texture_layout,
      {webgpu::bind_view(0, source), webgpu::bind_sampler(1, sampler), webgpu::bind_view(2, target)},
      textures_group_label);
  WGPUComputePassDescriptor pd{};
  pd.label = webgpu::string_view(pass_label);
  webgpu::ComputePassEncoder pass(wgpu().CommandEncoderBeginComputePass(encoder.get(), &pd));
  wgpu().ComputePassEncoderSetPipeline(pass.get(), step.pipeline.get());
  // Textures are group 0 and parameters group 1. The indices must match the order of the layouts
  // in the pipeline, not the order in which the groups are made above.
  wgpu().ComputePassEncoderSetBindGroup(pass.get(), 0, textures.get(), 0, nullptr);
  wgpu().ComputePassEncoderSetBindGroup(pass.get(), 1, params_group.get(), 0, nullptr);
  // One group is counted for each 8 texels along a side, rounded up so that a partial block is
  // still covered: 512 gives 64, 20 gives 3 and 1 gives 1. The third count of 6 stands for the
  // faces.
  const std::uint32_t groups = (size + 7) / 8;
  wgpu().ComputePassEncoderDispatchWorkgroups(pass.get(), groups, groups, 6);
  wgpu().ComputePassEncoderEnd(pass.get());
}

// The levels of the cubes the lighting passes make, in the order they are kept: the blurred
// cube, then each prefiltered level; six faces each, half floats.
struct KeptLevel {
  // A borrowed handle: the list must not outlive the resources it was taken from.
  WGPUTexture texture;
  std::uint32_t level;
  // Side of one face at this level, in texels.
  std::uint32_t size;
};
// Four channels of two bytes, the texel size of RGBA16Float.
constexpr std::uint32_t kHalfTexelBytes = 8;

// Saving and loading both depend on this order, so changing it changes the meaning of files
// already kept. A prefiltered size of 256 with three levels adds sizes 256, 128 and 64.
std::vector<KeptLevel> kept_levels(const EnvironmentGpuResources& r) {
  std::vector<KeptLevel> levels;
  // Without blur there is no such texture. Lighting then reads the source cube, which is uploaded
  // from the environment at each creation and needs no keeping.
  if (r.blurred) levels.push_back({r.blurred.get(), 0, r.sizes.face});
  for (std::uint32_t k = 0; k < r.sizes.prefiltered_levels; ++k)
    levels.push_back({r.prefiltered.get(), k, std::max(r.sizes.prefiltered >> k, 1u)});
  return levels;
}

// Size of one face without row padding: a side of 256 gives 256 * 256 * 8 = 524288 bytes. Widening
// the first factor makes the whole product size_t.
std::size_t face_bytes(const KeptLevel& level) { return std::size_t{level.size} * level.size * kHalfTexelBytes; }

// Counts tightly packed rows, as the file holds them. The staging buffer in read_kept_levels can
// be larger, because its rows are padded.
std::size_t kept_bytes(std::span<const KeptLevel> levels) {
  std::size_t bytes = 0;
  for (const KeptLevel& level : levels) bytes += 6 * face_bytes(level);
  return bytes;
}

// Rows of a copy to a buffer start at multiples of 256 bytes.
std::uint32_t padded_row(const KeptLevel& level) { return (level.size * kHalfTexelBytes + 255) / 256 * 256; }

// Every face of `levels` in their order, tightly packed rows, read back with one copy and one
// wait; none when they cannot be read.
std::optional<std::vector<std::uint8_t>> read_kept_levels(const GpuResources& gpu, std::span<const KeptLevel> levels) {
  std::uint64_t size = 0;
  // The 6ull factor carries the sum out in 64 bits.
  for (const KeptLevel& level : levels) size += 6ull * padded_row(level) * level.size;
  // An empty list is a success with no bytes, kept apart from the nullopt of a failed read.
  if (size == 0) return std::vector<std::uint8_t>{};
  webgpu::Buffer staging = webgpu::create_buffer(gpu.device(), "environment::kept_levels",
                                                 WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, size);
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "environment::kept_levels");
  std::uint64_t offset = 0;
  for (const KeptLevel& level : levels) {
    // A side of 16 has rows of 128 bytes, padded to 256; a side of 64 has rows of 512 bytes and
    // needs no padding.
    const std::uint32_t padded = padded_row(level);
    WGPUTexelCopyTextureInfo from{};
    from.texture = level.texture;
    from.mipLevel = level.level;
    from.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo to{};
    to.layout.offset = offset;
    to.layout.bytesPerRow = padded;
    // Counting just the rows of one face puts the next face right behind it, with no gap. The
    // unpadding loop below relies on that.
    to.layout.rowsPerImage = level.size;
    to.buffer = staging.get();
    const WGPUExtent3D extent{level.size, level.size, 6};
    wgpu().CommandEncoderCopyTextureToBuffer(encoder.get(), &from, &to, &extent);
    offset += 6ull * padded * level.size;
  }
  // The copies have to be submitted before read_buffer is called, or it would read a staging
  // buffer that nothing has filled.
  webgpu::submit(gpu.queue(), encoder);
  auto bytes = webgpu::read_buffer(gpu.instance(), gpu.device(), gpu.queue(), staging.get(), 0, size);
  if (!bytes) return std::nullopt;
  std::vector<std::uint8_t> texels;
  texels.reserve(kept_bytes(levels));
  const std::uint8_t* at = bytes->data();
  for (const KeptLevel& level : levels) {
    const std::uint32_t row = level.size * kHalfTexelBytes, padded = padded_row(level);
    // Counts the rows of all six faces in one run. `at` moves by the padded row while only `row`
    // bytes are taken, and it carries on into the next level, matching the offsets used for the
    // copies.
    for (std::uint32_t r = 0; r < 6 * level.size; ++r, at += padded) texels.insert(texels.end(), at, at + row);
  }
  return texels;
}

// What kept cubes were made from: the environment's texels and settings, the cubes' sizes and
// format, the step shaders and the adapter.
std::string lighting_key(const GpuResources& gpu, const EnvironmentMap& environment, const EnvironmentGpuResources& r) {
  const webgpu::AdapterDetails details = webgpu::adapter_details(gpu.adapter());
  // Views the raw bytes of the floats without copying them, so the hash reacts to any change in a
  // texel, however small.
  const std::string_view texels(reinterpret_cast<const char*>(environment.texels.data()),
                                environment.texels.size() * sizeof(float));
  const std::string steps = shaders::ibl_step(shaders::IblStep::Downsample) +
                            shaders::ibl_step(shaders::IblStep::Roughness) + shaders::ibl_step(shaders::IblStep::Blur);
  const IblSettings& s = r.settings;
  // The requested prefiltered size stands beside the derived one because encode_ibl_passes takes
  // its dispatch sizes from the request and the textures take theirs from the derived value.
  // std::hash promises equal results only within one run; should a library give another value next
  // time, the key would not match and the cubes would be made again.
  return fmt::format(
      "orvel environment lighting 1\nface {} downsampled {} prefiltered {} {} levels {} format {}\n"
      "samples {} sigma {} texels {} {:016x}\nshaders {:016x}\nadapter {} / {} / {}\n",
      r.sizes.face, r.sizes.downsampled, r.sizes.prefiltered, s.prefiltered_size, r.sizes.prefiltered_levels,
      int(r.cube_format), s.sample_count, s.blur_sigma, texels.size(), std::hash<std::string_view>{}(texels),
      std::hash<std::string_view>{}(steps), details.name, details.driver, int(details.backend));
}

// Writes the cubes kept in `file` when they were made from `key`; false when there are none.
bool load_kept_lighting(const GpuResources& gpu, const EnvironmentGpuResources& r, const std::filesystem::path& file,
                        const std::string& key) {
  const std::vector<KeptLevel> levels = kept_levels(r);
  const std::optional<std::vector<std::uint8_t>> kept = read_kept_table(file, key, kept_bytes(levels));
  if (!kept) return false;
  const std::uint8_t* at = kept->data();
  // Goes through levels and then faces, as read_kept_levels packed them, so `at` follows one
  // unbroken run. A level of side 4 moves it by 6 * 128 = 768 bytes.
  for (const KeptLevel& level : levels)
    for (std::uint32_t face = 0; face < 6; ++face, at += face_bytes(level))
      write_texture(gpu.queue(), level.texture, level.level, 0, 0, face, level.size, level.size, kHalfTexelBytes, at,
                    face_bytes(level));
  // The writes are queued by now, so a frame submitted afterwards samples the filled cubes.
  return true;
}

}  // namespace

// Converts one face of RGBA float texels to upload bytes. Faces lie one after another, so with a
// face size of 2, face 3 starts at float 3 * 16 = 48. A format other than RGBA32Float is treated
// as half floats, two bytes a channel.
std::vector<std::uint8_t> environment_layer_bytes(const EnvironmentMap& environment, std::uint32_t face,
                                                  WGPUTextureFormat format) {
  const std::size_t n = environment.face_size;
  const std::size_t floats = n * n * 4;
  const float* src = environment.texels.data() + face * floats;
  if (format == WGPUTextureFormat_RGBA32Float) {
    std::vector<std::uint8_t> out(floats * 4);
    std::memcpy(out.data(), src, out.size());
    return out;
  }
  std::vector<std::uint8_t> out(floats * 2);
  for (std::size_t i = 0; i < floats; ++i) {
    const std::uint16_t h = clamped_half(src[i]);
    // memcpy stores the half into the byte vector without casting its pointer to a wider type.
    std::memcpy(out.data() + i * 2, &h, 2);
  }
  return out;
}

// Allocates what one environment needs, but fills only the source cube and the irradiance buffer.
// The blurred, downsampled and prefiltered cubes read as zero, as WebGPU guarantees for new
// textures, until record_ibl_passes has supplied them.
EnvironmentGpuResources create_environment_gpu_resources(const GpuResources& gpu, const EnvironmentMap& environment) {
  const webgpu::Device& device = gpu.device();
  EnvironmentGpuResources r;
  r.settings = environment.settings;
  r.sizes = environment_sizes(environment.face_size, environment.settings);
  const std::uint32_t n = r.sizes.face, d = r.sizes.downsampled, p = r.sizes.prefiltered;
  constexpr WGPUTextureFormat half = WGPUTextureFormat_RGBA16Float;
  // Linear filtering of 32-bit float textures is an optional device feature. Without it the source
  // cube is stored as half floats, which core WebGPU can filter, at the price of range and
  // precision.
  const bool filterable32 = wgpu().DeviceHasFeature(device.get(), WGPUFeatureName_Float32Filterable);
  r.cube_format = filterable32 ? WGPUTextureFormat_RGBA32Float : half;
  const WGPUTextureUsage sampled = WGPUTextureUsage_TextureBinding;
  // Copy source and destination too: the cubes can be read back, and kept ones written.
  const WGPUTextureUsage written = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding |
                                   WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst;

  r.cubemap = make_texture(device, "environment_cubemap", r.cube_format, sampled | WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc, n, n, 6,
                           1, WGPUTextureViewDimension_Cube);
  // Must follow cube_format: four floats take 16 bytes and four halves take 8.
  const std::uint32_t texel_bytes = filterable32 ? 16 : 8;
  for (std::uint32_t f = 0; f < 6; ++f) {
    const std::vector<std::uint8_t> bytes = environment_layer_bytes(environment, f, r.cube_format);
    write_texture(gpu.queue(), r.cubemap.get(), 0, 0, 0, f, n, n, texel_bytes, bytes.data(), bytes.size());
  }
  r.cubemap_view = make_view(r.cubemap, "environment_cubemap_view", r.cube_format, WGPUTextureViewDimension_Cube, 0, 1, 6);

  // With no blur, r.blurred stays null, and that null is what kept_levels and the bind group below
  // test to leave the blurred cube out.
  if (r.settings.blur_sigma > 0.0f) {
    r.blurred = make_texture(device, "blurred_environment_cubemap", half, written, n, n, 6, 1,
                             WGPUTextureViewDimension_Cube);
    r.blurred_view = make_view(r.blurred, "blurred_environment_cubemap_view", half, WGPUTextureViewDimension_Cube, 0, 1, 6);
    r.blurred_storage_view = make_view(r.blurred, "blurred_environment_storage_view", half,
                                       WGPUTextureViewDimension_2DArray, 0, 1, 6);
  }

  const std::uint32_t md = r.sizes.downsampled_levels;
  // A texture needs at least one mip level, so a level count of zero still allocates one. The
  // roughness steps then have a valid view to bind.
  r.downsampled = make_texture(device, "downsampled_radiance", half, written, d, d, 6,
                               std::max(md, 1u), WGPUTextureViewDimension_Cube);
  r.downsampled_view = make_view(r.downsampled, "downsampled_radiance_view", half, WGPUTextureViewDimension_Cube, 0,
                                 std::max(md, 1u), 6);
  // Each level also gets a texture of its own. A downsampling step samples one texture and writes
  // another, so its source and target are never the same; the result is then copied into the chain
  // above.
  for (std::uint32_t k = 0; k < md; ++k) {
    // Halves the side at each level and stops at one texel: a base of 128 gives 128, 64, 32 and so
    // on.
    const std::uint32_t s = std::max(d >> k, 1u);
    r.downsampled_levels.push_back(make_texture(device, numbered("downsampled_mip", k, "_texture"), half,
                                                written | WGPUTextureUsage_CopySrc, s, s, 6, 1,
                                                WGPUTextureViewDimension_Cube));
  }
  for (std::uint32_t k = 0; k < md; ++k)
    r.downsampled_mip_views.push_back(make_view(r.downsampled_levels[k], numbered("downsampled_mip", k, "_view"), half,
                                                WGPUTextureViewDimension_2DArray, 0, 1, 6));
  // The same textures seen as cubes, so that step k + 1 can sample by direction what step k wrote
  // through its array view.
  for (std::uint32_t k = 0; k < md; ++k)
    r.downsampled_mip_source_views.push_back(make_view(r.downsampled_levels[k],
                                                       numbered("downsampled_mip", k, "_source_view"), half,
                                                       WGPUTextureViewDimension_Cube, 0, 1, 6));

  // The irradiance values come ready with the environment, so this buffer is complete here and
  // does not depend on the passes.
  r.irradiance_buffer = buffer_with(device, "irradiance_sh_buffer", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
                                    environment.irradiance.data(), sizeof environment.irradiance);

  // The clamped count serves the texture and its full view. The loop below uses the raw count, so
  // zero levels make no storage views.
  const std::uint32_t mp = std::max(r.sizes.prefiltered_levels, 1u);
  r.prefiltered = make_texture(device, "prefiltered_cubemap", half, written, p, p, 6, mp, WGPUTextureViewDimension_Cube);
  r.prefiltered_view = make_view(r.prefiltered, "prefiltered_cubemap_view", half, WGPUTextureViewDimension_Cube, 0, mp, 6);
  // One view for each level, starting at that level, because a storage binding may cover just one
  // mip level.
  for (std::uint32_t k = 0; k < r.sizes.prefiltered_levels; ++k)
    r.prefiltered_mip_views.push_back(make_view(r.prefiltered, numbered("prefiltered_mip", k, "_storage_view"), half,
                                                WGPUTextureViewDimension_2DArray, k, 1, 6));

  WGPUSamplerDescriptor sd{};
  sd.label = webgpu::string_view("environment_sampler");
  sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
  sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
  // Lets a fractional level blend the two neighbouring prefiltered levels instead of jumping
  // between them.
  sd.mipmapFilter = WGPUMipmapFilterMode_Linear;
  sd.lodMinClamp = 0.0f;
  // A mip chain of 32 levels would need a side of 2^31 texels, so this clamp cuts off no level.
  sd.lodMaxClamp = 32.0f;
  sd.maxAnisotropy = 1;
  r.sampler = webgpu::Sampler(wgpu().DeviceCreateSampler(device.get(), &sd));
  r.layout = create_environment_layout(device);
  // The group refers to the textures, not to their present content. It can be made before the
  // cubes are filled and need not be made again afterwards.
  r.bind_group = webgpu::create_bind_group(
      device, r.layout,
      {webgpu::bind_view(0, r.blurred ? r.blurred_view : r.cubemap_view), webgpu::bind_buffer(1, r.irradiance_buffer),
       webgpu::bind_view(2, r.prefiltered_view), webgpu::bind_sampler(3, r.sampler)},
      "environment_bind_group");
  return r;
}

// Records the blur, then the downsampling chain, then the prefiltered levels, which sample that
// chain and so must come last. The renderer's LightingSteps part has to exist before the call, and
// the caller submits the encoder.
void encode_ibl_passes(const GpuResources& gpu, const ViewportRenderer& renderer,
                       const EnvironmentGpuResources& r, const webgpu::CommandEncoder& encoder) {
  const webgpu::Device& device = gpu.device();
  const IblResources& ibl = renderer.ibl;
  const IblSettings& settings = r.settings;
  const std::uint32_t n = r.sizes.face, d = std::max(r.sizes.downsampled, 1u);
  if (settings.blur_sigma > 0.0f && r.blurred) {
    struct {
      std::uint32_t face_size;
      // The kernel reaches two standard deviations, rounded up to whole texels: a sigma of 1.2
      // gives ceil(2.4) = 3.
      std::int32_t kernel_radius;
      float sigma;
      // Fills the block up to 16 bytes. The order and width of these fields have to match the
      // shader's uniform struct.
      std::uint32_t pad;
    } params{n, std::int32_t(std::ceil(2.0f * settings.blur_sigma)), settings.blur_sigma, 0};
    dispatch_step(device, encoder, ibl.blur, "ibl::blur_params", "ibl::blur_params_bind_group",
                  "ibl::blur_textures_bind_group", "ibl::blur_environment_pass", &params, sizeof params,
                  r.cubemap_view, ibl.env_sampler, r.blurred_storage_view, n);
  }
  // Each step reads the result of the one before, so the order is fixed. WebGPU itself orders the
  // writes of one pass before the reads of the next.
  for (std::uint32_t k = 0; k < r.downsampled_levels.size(); ++k) {
    const std::uint32_t s = std::max(d >> k, 1u);
    const std::uint32_t params[4] = {s, 0, 0, 0};
    // The chain starts from the source cube, not from the blurred one, so the blur does not reach
    // the prefiltered levels.
    const webgpu::TextureView& source = k == 0 ? r.cubemap_view : r.downsampled_mip_source_views[k - 1];
    dispatch_step(device, encoder, ibl.downsample, numbered("ibl::downsample_params_mip", k, ""),
                  numbered("ibl::downsample_params_bind_group_mip", k, ""),
                  numbered("ibl::downsample_textures_bind_group_mip", k, ""),
                  numbered("ibl::downsample_mip", k, "_pass"), params, sizeof params, source, ibl.env_sampler,
                  r.downsampled_mip_views[k], s);
    // Copies the finished level into mip k of the chain texture. The source level stays at 0
    // because the per-level texture has a single one.
    WGPUTexelCopyTextureInfo from{};
    from.texture = r.downsampled_levels[k].get();
    from.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyTextureInfo to{};
    to.texture = r.downsampled.get();
    to.mipLevel = k;
    to.aspect = WGPUTextureAspect_All;
    const WGPUExtent3D extent{s, s, 6};
    wgpu().CommandEncoderCopyTextureToTexture(encoder.get(), &from, &to, &extent);
  }
  const std::uint32_t mp = r.sizes.prefiltered_levels;
  for (std::uint32_t k = 0; k < mp && k < r.prefiltered_mip_views.size(); ++k) {
    const std::uint32_t s = std::max(settings.prefiltered_size >> k, 1u);
    const float roughness = prefilter_roughness(k, mp);
    struct {
      // Stays 0, as one dispatch covers all six faces.
      std::uint32_t face_id;
      std::uint32_t sample_count;
      float roughness;
      // Set to 1 when the level's roughness is zero. The float comparison is exact, so it depends
      // on prefilter_roughness returning 0 itself and not a value near it.
      std::uint32_t use_direct_write;
      float face_size;
      // The base side of the downsampled chain, the same for each level, while face_size shrinks
      // with the level being written.
      float source_size;
      float pad[2];
    } params{0, settings.sample_count, roughness, roughness == 0.0f ? 1u : 0u, float(s), float(d), {0, 0}};
    dispatch_step(device, encoder, ibl.roughness, numbered("ibl::roughness_params_mip", k, ""),
                  numbered("ibl::roughness_params_bind_group_mip", k, ""),
                  numbered("ibl::roughness_textures_bind_group_mip", k, ""),
                  numbered("ibl::roughness_mip", k, "_pass"), &params, sizeof params, r.downsampled_view,
                  ibl.env_sampler, r.prefiltered_mip_views[k], s);
  }
}

void create_normal_map_texture(const model::NormalMapData& normal_map, model::SurfaceRuntime& runtime,
                               const GpuResources& gpu) {
  auto guard = runtime.normal_map_gpu->write();
  // Stops when no guard is given, when a texture is already there or when an earlier refusal is on
  // record. The guard lives until the function returns, so this check and the final store fall
  // under one hold.
  if (!guard || **guard || runtime.normal_map_refusal) return;
  const std::uint32_t w = normal_map.resolution[0], h = normal_map.resolution[1];
  // Widened before multiplying, so large sides cannot wrap in 32 bits.
  const std::size_t count = std::size_t{w} * h;
  // An empty map is no refusal: nothing is recorded and a later call can still upload one.
  if (count == 0) return;
  // A texture past the device's limit would be invalid and bound every frame.
  const std::uint32_t limit = gpu.limits().maxTextureDimension2D;
  if (w > limit || h > limit) {
    // Keeping the reason makes later calls stop at the first check, so the message is not printed
    // again for this runtime.
    runtime.normal_map_refusal = fmt::format("Texture size {} x {} exceeds the device limit of {}", w, h, limit);
    std::fprintf(stderr, "Normal map not shown: %s\n", runtime.normal_map_refusal->c_str());
    return;
  }
  const std::span<const model::Rgb8> pixels = normal_map.pixels;
  // Surplus pixels are allowed; just the first `count` are read.
  if (pixels.size() < count) {
    std::fprintf(stderr, "Normal map of %ux%u has only %zu pixels; it is not shown\n", w, h, pixels.size());
    return;
  }
  // Built aside and moved into the runtime at the very end, so a half-made texture is never stored
  // there.
  auto made = std::make_unique<GpuNormalMapTexture>();
  made->texture = webgpu::create_texture_2d(gpu.device(), "normal_map::texture", WGPUTextureFormat_RGBA8Unorm,
                                            WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding, w, h);
  // WebGPU has no 8-bit format with three channels, so each pixel grows to four bytes with an
  // opaque alpha: a 2 x 1 map goes from 6 bytes to 8.
  std::vector<std::uint8_t> rgba(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(rgba.data() + i * 4, &pixels[i], 3);
    rgba[i * 4 + 3] = 255;
  }
  write_texture(gpu.queue(), made->texture.get(), 0, 0, 0, 0, w, h, 4, rgba.data(), rgba.size());
  made->view = webgpu::create_default_view(made->texture);
  **guard = std::move(made);
}

// Replaces a renderer that is already there, unlike prepare_renderer, which keeps it.
void WebGpuViewport::create_renderer() { renderer_ = orvel::create_renderer(*gpu_, options_); }

void WebGpuViewport::prepare_renderer(const GpuResources& gpu) {
  if (!renderer_) renderer_ = orvel::create_renderer(gpu, options_);
}

// Does one deferred piece of work and reports whether it did any: true after finishing the BRDF
// table, false without a renderer or when no table is pending.
bool WebGpuViewport::prepare_next_pipeline(const GpuResources& gpu) {
  if (!renderer_) return false;
  if (!renderer_->ibl.brdf_pending) return false;
  finish_brdf_table(gpu, options_, *renderer_);
  return true;
}

void WebGpuViewport::refresh_surface(const model::MeshSurface& surface, model::SurfaceRuntime& runtime,
                                     std::span<const model::TextureSet> texture_sets) {
  create_mesh_surface_gpu_buffers(surface, runtime, *gpu_, true, texture_sets);
}

// A face size of zero gives null, so no empty textures are asked for. record_ibl_passes accepts
// such an environment and does nothing.
std::unique_ptr<EnvironmentGpu> WebGpuViewport::create_environment(const EnvironmentMap& environment) {
  if (environment.face_size == 0) return nullptr;
  return std::make_unique<EnvironmentGpuResources>(create_environment_gpu_resources(*gpu_, environment));
}

bool WebGpuViewport::lighting_waits(const EnvironmentMap& environment) const {
  if (!options_.defer_lighting || frames_begun_ > 1 || !environment.gpu) return false;
  // Kept cubes are read in the first frame. A file kept from another environment has the
  // passes run there too, as before: only a start without any waits.
  std::error_code absent;
  // This overload does not throw. When the check itself fails it returns false, which counts as no
  // file, and the lighting waits.
  return !options_.lighting_cache_file || !std::filesystem::exists(*options_.lighting_cache_file, absent);
}

// Fills the cubes in one of three ways. Without a cache file the passes join the frame's encoder;
// with a matching file its texels are uploaded; otherwise the passes run in their own submission
// and the result is read back and kept. That last way waits for the GPU inside this call.
void WebGpuViewport::record_ibl_passes(const EnvironmentMap& environment) {
  // The cast gives null both for an environment without GPU resources and for resources of another
  // type, so one test covers both.
  const auto* resources = dynamic_cast<const EnvironmentGpuResources*>(environment.gpu.get());
  if (!renderer_ || !resources) return;
  // The lit frame needs the table as much as the cubes.
  finish_brdf_table(*gpu_, options_, *renderer_);
  if (!options_.lighting_cache_file) {
    // encode_ibl_passes needs these pipelines. They are made on the paths that run the passes, so
    // a start that finds its cubes kept does without them.
    make_renderer_part(*renderer_, gpu_->device(), RendererPart::LightingSteps);
    // Recorded into the open frame encoder, ahead of whatever the frame adds afterwards, so that
    // later work in it sees finished cubes.
    encode_ibl_passes(*gpu_, *renderer_, *resources, *encoder_);
    return;
  }
  // Hashes all texels, so it is made once and used both to look up the file and to write it.
  const std::string key = lighting_key(*gpu_, environment, *resources);
  // An earlier run made these cubes from the same environment on the same adapter: the
  // passes, the most costly work of a start on a software device, would make the same texels.
  if (load_kept_lighting(*gpu_, *resources, *options_.lighting_cache_file, key)) return;
  // Else they run on their own, ahead of the frame, so that the cubes are kept before it is
  // shown: a program ended after its first frame still leaves them for the next start.
  make_renderer_part(*renderer_, gpu_->device(), RendererPart::LightingSteps);
  webgpu::CommandEncoder own = webgpu::create_command_encoder(gpu_->device(), "environment::lighting");
  encode_ibl_passes(*gpu_, *renderer_, *resources, own);
  // Submitted before the readback, whose copies travel in a later submission and so see the
  // finished texels.
  webgpu::submit(gpu_->queue(), own);
  const std::optional<std::vector<std::uint8_t>> bytes = read_kept_levels(*gpu_, kept_levels(*resources));
  // Nothing is kept when they cannot be read: the next start makes the cubes again.
  if (!bytes) return;
  keep_table(*options_.lighting_cache_file, key, *bytes);
}

// Allocates the colour and material textures at the given size, leaving the texels to
// write_texture_set. The exception is a Display set without material, whose material texture is
// one texel filled here.
std::unique_ptr<TextureSetTextures> WebGpuViewport::create_texture_set_textures(TextureSetTexturesKind kind,
                                                                                std::uint32_t width,
                                                                                std::uint32_t height,
                                                                                bool has_material) {
  const bool display = kind == TextureSetTexturesKind::Display;
  const WGPUTextureUsage usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
  auto t = std::make_unique<GpuTextureSetTextures>();
  t->width = width;
  t->height = height;
  t->has_material = has_material;
  t->color = webgpu::create_texture_2d(gpu_->device(),
                                       display ? "texture_set::display::color_texture" : "texture_set::color_texture",
                                       WGPUTextureFormat_RGBA8Unorm, usage, width, height);
  // Sets of another kind get a full-size material texture even when has_material is false.
  const bool full = has_material || !display;
  t->material = webgpu::create_texture_2d(gpu_->device(),
                                          display ? "texture_set::display::mask_roughness_metalness_texture"
                                                  : "texture_set::mask_roughness_metalness_texture",
                                          WGPUTextureFormat_RGBA8Unorm, usage, full ? width : 1, full ? height : 1);
  if (!full) {
    // In the channel order of the label this is full mask with zero roughness and metalness. A
    // single texel gives the same answer at any coordinate, so shaders need no separate case.
    const std::uint8_t texel[4] = {255, 0, 0, 255};
    write_texture(gpu_->queue(), t->material.get(), 0, 0, 0, 0, 1, 1, 4, texel, 4);
  }
  t->color_view = webgpu::create_default_view(t->color);
  t->material_view = webgpu::create_default_view(t->material);
  return t;
}

// `textures` must come from create_texture_set_textures, since the cast is not checked. `rect` has
// to lie inside the chosen texture and `texels` must hold width * height * 4 tightly packed bytes.
void WebGpuViewport::write_texture_set(TextureSetTextures& textures, bool material, const TexelRect& rect,
                                       std::span<const std::byte> texels) {
  auto& t = static_cast<GpuTextureSetTextures&>(textures);
  write_texture(gpu_->queue(), (material ? t.material : t.color).get(), 0, rect.x, rect.y, 0, rect.width,
                rect.height, 4, texels.data(), texels.size());
}

// write_gbuffer reaches only color_alpha and metal_roughness_bump. The normal texture has to be
// filled by other means, such as a render pass, which the shared usage allows.
std::unique_ptr<ViewportGbufferGpu> WebGpuViewport::create_gbuffer(std::uint32_t width, std::uint32_t height) {
  const WGPUTextureUsage usage =
      WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
  auto g = std::make_unique<GpuViewportGbuffer>();
  const webgpu::Device& device = gpu_->device();
  g->normal = webgpu::create_texture_2d(device, "state::viewport::gbuffer::normal", WGPUTextureFormat_RG32Float,
                                        usage, width, height);
  g->color_alpha = webgpu::create_texture_2d(device, "state::viewport::gbuffer::color_alpha",
                                             WGPUTextureFormat_RGBA16Uint, usage, width, height);
  g->metal_roughness_bump = webgpu::create_texture_2d(device, "state::viewport::gbuffer::metal_roughness_bump",
                                                      WGPUTextureFormat_RGBA8Uint, usage, width, height);
  g->normal_view = webgpu::create_default_view(g->normal);
  g->color_alpha_view = webgpu::create_default_view(g->color_alpha);
  g->metal_roughness_bump_view = webgpu::create_default_view(g->metal_roughness_bump);
  return g;
}

void WebGpuViewport::write_gbuffer(ViewportGbufferGpu& gbuffer, bool material, const TexelRect& rect,
                                   std::span<const std::byte> texels) {
  auto& g = static_cast<GpuViewportGbuffer&>(gbuffer);
  // Texel sizes follow the formats chosen in create_gbuffer: 4 bytes for RGBA8Uint and 8 for
  // RGBA16Uint. A 16 x 16 rectangle takes 1024 bytes of material or 2048 of color_alpha.
  write_texture(gpu_->queue(), (material ? g.metal_roughness_bump : g.color_alpha).get(), 0, rect.x, rect.y, 0,
                rect.width, rect.height, material ? 4 : 8, texels.data(), texels.size());
}

}  // namespace orvel
