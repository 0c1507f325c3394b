#pragma once

// The render pipelines of the viewport's passes, built from one description: a vertex and a
// fragment entry of one module drawing triangle lists, one sample, the viewport's depth test.

#include <cstdint>
#include <vector>

#include "webgpu/webgpu.h"

namespace orvel {

// None: no depth buffer; Write: tested and written; Test: tested only.
enum class Depth { None, Write, Test };

struct PipelineSpec {
  const char* label;
  WGPUPipelineLayout layout;
  WGPUShaderModule module;
  const char* vs;
  const char* fs;
  bool mesh;  // the 52-byte surface vertex, else no vertex buffer
  std::vector<WGPUTextureFormat> targets;
  bool premultiplied;
  Depth depth;
  WGPUCullMode cull;
  WGPUFrontFace front = WGPUFrontFace_CCW;
};

webgpu::RenderPipeline render_pipeline(const webgpu::Device& device, const PipelineSpec& s);

// Records a copy of rows [first_row, first_row + rows) of a render target, `width` texels wide,
// into `buffer` from `offset`, one row every `row_bytes` (a multiple of 256). The blits read
// their targets back a band of rows at a time through a staging buffer of one band.
void copy_texture_rows(const webgpu::CommandEncoder& encoder, WGPUTexture texture, std::uint32_t width,
                       std::uint32_t first_row, std::uint32_t rows, WGPUBuffer buffer, std::uint64_t offset,
                       std::uint64_t row_bytes);

}  // namespace orvel
