#pragma once

// The render pipelines of the viewport's passes, built from one description: a vertex and a
// fragment entry of one module drawing triangle lists, one sample, the viewport's depth test.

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

}  // namespace orvel
