#include "core/state/viewport/overlay_resources.h"

#include <array>
#include <cmath>
#include <cstring>

#include "core/state/viewport/overlay_pipelines.h"
#include "gpu/gpu_resources.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

constexpr float kAspectEpsilon = 1.1920929e-7f;  // 2^-23

std::array<float, 4> grid_contents(const UvGridInputs& inputs) {
  return {float(inputs.resolution[0]), float(inputs.resolution[1]), inputs.aspect, 0.0f};
}

}  // namespace

const webgpu::RenderPipeline& overlay_pipeline(ViewportRenderer& renderer, const webgpu::Device& device,
                                               ViewportOverlay kind, WGPUTextureFormat format) {
  webgpu::RenderPipeline& slot = renderer.overlays[kind].pipelines[format];
  if (!slot) slot = create_overlay_pipeline(device, kind, format);
  return slot;
}

bool update_uv_grid_uniform(ViewportRenderer& renderer, GpuResources& gpu, const UvGridInputs& inputs) {
  const std::array<float, 4> contents = grid_contents(inputs);
  if (renderer.uv2d_grid_uniform_buffer) {
    if (renderer.uv2d_grid_resolution == inputs.resolution &&
        std::fabs(renderer.uv2d_grid_aspect - inputs.aspect) <= kAspectEpsilon)
      return false;
    webgpu::wgpu().QueueWriteBuffer(gpu.queue().get(), renderer.uv2d_grid_uniform_buffer.get(), 0, contents.data(),
                                    sizeof contents);
  } else {
    renderer.uv2d_grid_uniform_buffer =
        webgpu::create_buffer(gpu.device(), "render::renderer::uv2d_grid::uniform_buffer",
                              WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, sizeof contents, true);
    std::memcpy(webgpu::wgpu().BufferGetMappedRange(renderer.uv2d_grid_uniform_buffer.get(), 0, sizeof contents),
                contents.data(), sizeof contents);
    webgpu::wgpu().BufferUnmap(renderer.uv2d_grid_uniform_buffer.get());
    renderer.uv2d_grid_bind_group = webgpu::create_bind_group(
        gpu.device(), create_grid_layout(gpu.device()), {webgpu::bind_buffer(0, renderer.uv2d_grid_uniform_buffer)},
        "render::renderer::uv2d_grid::bind_group");
  }
  renderer.uv2d_grid_resolution = inputs.resolution;
  renderer.uv2d_grid_aspect = inputs.aspect;
  return true;
}

}  // namespace orvel
