#pragma once
// Helpers of the renderer's GPU tests: one small renderer per process, compute harnesses over
// the shared WGSL, half-float textures and their read-back.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/state/viewport/viewport_renderer.h"
#include "gpu/gpu_resources.h"
#include "viewport_gpu_support.h"

namespace orvel::testing {

// The sizes of the process's renderer: a small BRDF table with few samples.
inline constexpr std::uint32_t kTestBrdfSize = 16;
inline constexpr std::uint32_t kTestBrdfSamples = 64;

// Built on first use with the test sizes; the device's own limits.
ViewportRenderer& test_renderer(GpuResources& gpu);

float half_to_float(std::uint16_t h);
std::uint16_t float_to_half(float f);

using Rgba = std::array<float, 4>;

struct BufferAt {
  std::uint32_t group;
  std::uint32_t binding;
  WGPUBuffer buffer;
};

// Runs `main` of `wgsl` once as a 1 x 1 x 1 dispatch; the text writes its results to
// `@group(3) @binding(0) var<storage, read_write> results: array<f32>` (`count` floats).
// Other buffers bind where the text declares them; the layout is derived from the text.
std::vector<float> run_compute(GpuResources& gpu, const std::string& wgsl, std::uint32_t count,
                               std::span<const BufferAt> buffers = {});

// A 2D rgba16float texture of `layers` layers (6 and `cube` make a cube map), `levels` mip
// levels, filled level by level from `texels` (levels in order, layers in order, rows top
// first). Usage texture binding, storage binding, copy source and destination.
webgpu::Texture half_texture(GpuResources& gpu, std::uint32_t size, std::uint32_t layers,
                             std::uint32_t levels, bool cube, std::span<const Rgba> texels);
webgpu::TextureView texture_view(const webgpu::Texture& texture, WGPUTextureViewDimension dimension,
                                 std::uint32_t layers, std::uint32_t levels);
// Layer `layer` of level 0 of an rgba16float texture with copy-source usage.
std::vector<Rgba> read_half_layer(GpuResources& gpu, WGPUTexture texture, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t layer);
// A 2D float texture of any filterable format read through textureLoad (for textures
// without copy-source usage).
std::vector<Rgba> load_texture(GpuResources& gpu, const webgpu::TextureView& view,
                               std::uint32_t width, std::uint32_t height);

// WGSL literal of a float that reads back exactly.
std::string wgsl_float(float f);

}  // namespace orvel::testing
