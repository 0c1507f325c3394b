/*
 * Supplies GPU tests with a shared renderer, half-float conversion, and ways to get data into
 * shaders and textures and back out. Inputs go up through `half_texture` or the caller's buffers.
 * Results return either through a compute shader that writes a storage buffer at group 3, binding
 * 0, or through a direct texture copy. Readbacks that fail record a test failure and still return
 * a zero-filled vector of the expected size, so callers can index the result.
 */
#include "renderer_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orvel::testing {

using webgpu::wgpu;

// Built on the first call and kept for the whole process, so tests share the cost of creating it.
// The device and options of that first call hold for all later ones, and state left in the
// renderer carries over between tests.
ViewportRenderer& test_renderer(GpuResources& gpu) {
  static std::unique_ptr<ViewportRenderer> renderer;
  if (!renderer) {
    RendererOptions options;
    options.brdf_size = kTestBrdfSize;
    options.brdf_sample_count = kTestBrdfSamples;
    renderer = std::make_unique<ViewportRenderer>(create_renderer(gpu, options));
  }
  return *renderer;
}

// Splits the half into 1 sign, 5 exponent and 10 mantissa bits and rebuilds the value with
// `ldexp`, which is exact here since a float can hold every finite half.
float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
  float v;
  if (exponent == 0) {
    // Zero and subnormals have no implicit leading bit; the smallest step is 2^-24.
    v = std::ldexp(float(mantissa), -24);
  } else if (exponent == 31) {
    v = mantissa ? NAN : INFINITY;
  } else {
    // Restores the implicit bit as 0x400. For 0x3c00 the exponent is 15, giving 1024 * 2^-10 = 1.
    v = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
  }
  return sign ? -v : v;
}

std::uint16_t float_to_half(float f) {
  // Exact for the values the tests use (normal halves); rounds to nearest.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  const std::uint32_t sign = (bits >> 16) & 0x8000;
  // Changes the exponent bias from the float's 127 to the half's 15.
  const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7fffff;
  if (f == 0.0f) return std::uint16_t(sign);
  // Magnitudes below 2^-14 would need a subnormal half; they become zero and keep their sign.
  if (exponent <= 0) return std::uint16_t(sign);
  // Magnitudes of 65536 and up do not fit and become infinity.
  if (exponent >= 31) return std::uint16_t(sign | 0x7c00);
  std::uint32_t h = sign | std::uint32_t(exponent) << 10 | mantissa >> 13;
  // Bit 12 is the highest bit dropped, so ties round away from zero. A carry out of the mantissa
  // runs into the exponent as it should: just under 2, 0x3fff becomes 0x4000, which is 2.
  if (mantissa & 0x1000) ++h;
  return std::uint16_t(h);
}

// Runs the `main` entry point of `wgsl` once and returns `count` floats from its storage buffer at
// group 3, binding 0. Only one workgroup is dispatched, so the shader must cover all its results
// within that. The layout is derived from the shader, so each buffer passed in must be one that
// the shader really uses, and none may claim the result binding.
std::vector<float> run_compute(GpuResources& gpu, const std::string& wgsl, std::uint32_t count,
                               std::span<const BufferAt> buffers) {
  const webgpu::Device& device = gpu.device();
  webgpu::ShaderModule module = webgpu::create_wgsl_module(device, "test::compute", wgsl);
  WGPUComputePipelineDescriptor d{};
  d.compute.module = module.get();
  d.compute.entryPoint = webgpu::string_view("main");
  webgpu::ComputePipeline pipeline(wgpu().DeviceCreateComputePipeline(device.get(), &d));
  const std::uint64_t size = std::uint64_t{count} * 4;
  // WebGPU does not let a storage buffer be mapped for reading, so `CopySrc` is needed to copy the
  // results out.
  webgpu::Buffer results = webgpu::create_buffer(
      device, "test::results", WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, size);
  std::vector<webgpu::BindGroup> groups;
  // Groups that the shader does not use still get an empty bind group, which lets the pass below
  // set all four without special cases.
  for (std::uint32_t g = 0; g < 4; ++g) {
    std::vector<WGPUBindGroupEntry> entries;
    if (g == 3) {
      WGPUBindGroupEntry e{};
      e.binding = 0;
      e.buffer = results.get();
      e.size = size;
      entries.push_back(e);
    }
    for (const BufferAt& b : buffers) {
      if (b.group != g) continue;
      WGPUBindGroupEntry e{};
      e.binding = b.binding;
      e.buffer = b.buffer;
      e.size = WGPU_WHOLE_SIZE;
      entries.push_back(e);
    }
    webgpu::BindGroupLayout layout(wgpu().ComputePipelineGetBindGroupLayout(pipeline.get(), g));
    WGPUBindGroupDescriptor gd{};
    gd.layout = layout.get();
    gd.entryCount = entries.size();
    gd.entries = entries.data();
    groups.emplace_back(wgpu().DeviceCreateBindGroup(device.get(), &gd));
  }
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(device, "test::compute");
  {
    webgpu::ComputePassEncoder pass(wgpu().CommandEncoderBeginComputePass(encoder.get(), nullptr));
    wgpu().ComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    for (std::uint32_t g = 0; g < 4; ++g)
      wgpu().ComputePassEncoderSetBindGroup(pass.get(), g, groups[g].get(), 0, nullptr);
    wgpu().ComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
    wgpu().ComputePassEncoderEnd(pass.get());
  }
  webgpu::submit(gpu.queue(), encoder);
  auto bytes = webgpu::read_buffer(gpu.instance(), device, gpu.queue(), results.get(), 0, size);
  // The streamed message is evaluated only when the check fails, so `error()` is not called on a
  // successful read.
  EXPECT_TRUE(bytes) << bytes.error();
  std::vector<float> out(count);
  if (bytes) std::memcpy(out.data(), bytes->data(), size);
  return out;
}

// Makes a square RGBA16Float texture and fills it from `texels`, ordered by mip level, then layer,
// then row. If the span runs out, the remaining texels are zero; surplus ones are ignored.
webgpu::Texture half_texture(GpuResources& gpu, std::uint32_t size, std::uint32_t layers,
                             std::uint32_t levels, bool cube, std::span<const Rgba> texels) {
  // In WebGPU's compatibility mode a texture is tied at creation to one view dimension for
  // binding. Six layers alone do not say cube, so it is stated here.
  WGPUTextureBindingViewDimensionDescriptor dimension{};
  dimension.chain.sType = WGPUSType_TextureBindingViewDimensionDescriptor;
  dimension.textureBindingViewDimension =
      cube ? WGPUTextureViewDimension_Cube
           : (layers == 1 ? WGPUTextureViewDimension_2D : WGPUTextureViewDimension_2DArray);
  WGPUTextureDescriptor td{};
  td.nextInChain = &dimension.chain;
  td.label = webgpu::string_view("test::half_texture");
  td.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding |
             WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst;
  td.dimension = WGPUTextureDimension_2D;
  td.size = {size, size, layers};
  td.format = WGPUTextureFormat_RGBA16Float;
  td.mipLevelCount = levels;
  td.sampleCount = 1;
  webgpu::Texture texture(wgpu().DeviceCreateTexture(gpu.device().get(), &td));
  std::size_t at = 0;
  for (std::uint32_t level = 0; level < levels; ++level) {
    const std::uint32_t n = std::max(1u, size >> level);
    std::vector<std::uint16_t> halves(std::size_t{n} * n * layers * 4);
    // `at` runs on across levels: with size 2, 6 layers and 2 levels, level 0 takes 24 texels and
    // level 1 the next 6.
    for (std::size_t i = 0; i < halves.size() / 4 && at < texels.size(); ++i, ++at)
      for (int c = 0; c < 4; ++c) halves[i * 4 + c] = float_to_half(texels[at][c]);
    WGPUTexelCopyTextureInfo to{};
    to.texture = texture.get();
    to.mipLevel = level;
    to.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout{};
    // Four channels of 2 bytes each. Queue writes do not need the 256-byte row alignment that
    // buffer copies do.
    layout.bytesPerRow = n * 8;
    layout.rowsPerImage = n;
    WGPUExtent3D extent{n, n, layers};
    wgpu().QueueWriteTexture(gpu.queue().get(), &to, halves.data(), halves.size() * 2, &layout,
                             &extent);
  }
  return texture;
}

// Starts at level 0 and layer 0. The format is fixed, so the texture must be RGBA16Float, and a
// cube view needs `layers` to be 6.
webgpu::TextureView texture_view(const webgpu::Texture& texture, WGPUTextureViewDimension dimension,
                                 std::uint32_t layers, std::uint32_t levels) {
  WGPUTextureViewDescriptor d{};
  d.format = WGPUTextureFormat_RGBA16Float;
  d.dimension = dimension;
  d.baseMipLevel = 0;
  d.mipLevelCount = levels;
  d.baseArrayLayer = 0;
  d.arrayLayerCount = layers;
  d.aspect = WGPUTextureAspect_All;
  return webgpu::TextureView(wgpu().TextureCreateView(texture.get(), &d));
}

// Copies mip level 0 of one layer into a buffer and decodes it on the CPU. The texture must be
// RGBA16Float and have `CopySrc` usage.
std::vector<Rgba> read_half_layer(GpuResources& gpu, WGPUTexture texture, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t layer) {
  const std::uint32_t row = width * 8;
  // Texture-to-buffer copies need rows in multiples of 256 bytes: width 3 has 24 bytes and takes
  // 256, width 33 has 264 and takes 512.
  const std::uint32_t padded = (row + 255) / 256 * 256;
  const std::uint64_t size = std::uint64_t{padded} * height;
  webgpu::Buffer staging = webgpu::create_buffer(
      gpu.device(), "test::read_half_layer", WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, size);
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::read_half_layer");
  WGPUTexelCopyTextureInfo from{};
  from.texture = texture;
  from.origin = {0, 0, layer};
  from.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo to{};
  to.layout.bytesPerRow = padded;
  to.layout.rowsPerImage = height;
  to.buffer = staging.get();
  WGPUExtent3D extent{width, height, 1};
  wgpu().CommandEncoderCopyTextureToBuffer(encoder.get(), &from, &to, &extent);
  webgpu::submit(gpu.queue(), encoder);
  auto bytes = webgpu::read_buffer(gpu.instance(), gpu.device(), gpu.queue(), staging.get(), 0, size);
  EXPECT_TRUE(bytes) << bytes.error();
  std::vector<Rgba> out(std::size_t{width} * height);
  if (!bytes) return out;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) {
        std::uint16_t h;
        // Rows are stepped by the padded size, not by the width: for width 3, texel (1, 1) channel
        // 2 is at 256 + 8 + 4 = 268.
        std::memcpy(&h, bytes->data() + std::size_t{y} * padded + x * 8 + c * 2, 2);
        out[std::size_t{y} * width + x][c] = half_to_float(h);
      }
  return out;
}

// Reads the view's first mip level with `textureLoad`, so the GPU converts the texels to floats.
// This suits other float-sampled 2D formats too and needs `TextureBinding` usage, not `CopySrc`.
// The size is written into the shader source, where a single invocation loops over all texels.
std::vector<Rgba> load_texture(GpuResources& gpu, const webgpu::TextureView& view,
                               std::uint32_t width, std::uint32_t height) {
  const std::string wgsl =
      "@group(0) @binding(0) var source: texture_2d<f32>;\n"
      "@group(3) @binding(0) var<storage, read_write> results: array<f32>;\n"
      "@compute @workgroup_size(1)\n"
      "fn main() {\n"
      "  for (var y = 0u; y < " + std::to_string(height) + "u; y++) {\n"
      "    for (var x = 0u; x < " + std::to_string(width) + "u; x++) {\n"
      "      let c = textureLoad(source, vec2(x, y), 0);\n"
      "      let i = (y * " + std::to_string(width) + "u + x) * 4u;\n"
      "      results[i] = c.r; results[i + 1u] = c.g; results[i + 2u] = c.b; results[i + 3u] = c.a;\n"
      "    }\n"
      "  }\n"
      "}\n";
  // The texture binds like a buffer would not: build this one by hand.
  const webgpu::Device& device = gpu.device();
  webgpu::ShaderModule module = webgpu::create_wgsl_module(device, "test::load_texture", wgsl);
  WGPUComputePipelineDescriptor d{};
  d.compute.module = module.get();
  d.compute.entryPoint = webgpu::string_view("main");
  webgpu::ComputePipeline pipeline(wgpu().DeviceCreateComputePipeline(device.get(), &d));
  const std::uint64_t size = std::uint64_t{width} * height * 16;
  webgpu::Buffer results = webgpu::create_buffer(
      device, "test::results", WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, size);
  std::vector<webgpu::BindGroup> groups;
  for (std::uint32_t g = 0; g < 4; ++g) {
    WGPUBindGroupEntry e{};
    std::uint32_t n = 0;
    if (g == 0) {
      e.binding = 0;
      e.textureView = view.get();
      n = 1;
    } else if (g == 3) {
      e.binding = 0;
      e.buffer = results.get();
      e.size = size;
      n = 1;
    }
    webgpu::BindGroupLayout layout(wgpu().ComputePipelineGetBindGroupLayout(pipeline.get(), g));
    WGPUBindGroupDescriptor gd{};
    gd.layout = layout.get();
    // For groups 1 and 2 the count is 0, so the blank entry is not read.
    gd.entryCount = n;
    gd.entries = &e;
    groups.emplace_back(wgpu().DeviceCreateBindGroup(device.get(), &gd));
  }
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(device, "test::load_texture");
  {
    webgpu::ComputePassEncoder pass(wgpu().CommandEncoderBeginComputePass(encoder.get(), nullptr));
    wgpu().ComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    for (std::uint32_t g = 0; g < 4; ++g)
      wgpu().ComputePassEncoderSetBindGroup(pass.get(), g, groups[g].get(), 0, nullptr);
    wgpu().ComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
    wgpu().ComputePassEncoderEnd(pass.get());
  }
  webgpu::submit(gpu.queue(), encoder);
  auto bytes = webgpu::read_buffer(gpu.instance(), device, gpu.queue(), results.get(), 0, size);
  EXPECT_TRUE(bytes) << bytes.error();
  std::vector<Rgba> out(std::size_t{width} * height);
  // Relies on `Rgba` being four packed floats, 16 bytes, to match the order in which the shader
  // stores r, g, b and a.
  if (bytes) std::memcpy(out.data(), bytes->data(), size);
  return out;
}

// Nine significant digits are enough for a float to survive the trip through text. A whole number
// gets ".0", since WGSL would read a bare 1 as an integer and 1/2 would then be 0; 0.5 and 1e+10
// are left as they are.
std::string wgsl_float(float f) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", double(f));
  std::string s(text);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace orvel::testing
