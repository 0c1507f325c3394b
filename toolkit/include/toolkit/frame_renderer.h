#pragma once
// Turns the layers' recorded shapes into pixels: one render pass per frame over all layers,
// shapes drawn instanced by the shape pipeline, interleaved with the draw events' renderers.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "gpu/gpu_resources.h"
#include "toolkit/resource_database.h"
#include "toolkit/shape.h"
#include "toolkit/shape_animation.h"
#include "toolkit/shape_buffer.h"
#include "webgpu/webgpu.h"

namespace orvel {

// The frame-encoder side of a draw event's renderer. A DrawEventRenderer that also derives
// from this is asked to prepare before the pass and to draw (kind 2) or to supply a texture
// (kinds 0 and 1); any other renderer draws nothing.
class FrameDrawRenderer {
 public:
  virtual ~FrameDrawRenderer() = default;
  // Uploads into the frame's encoder, before the pass.
  virtual void prepare(ResourceDatabase&, GpuResources&, const webgpu::CommandEncoder&, const Shape&) {}
  // Kind 2: draws into the open pass; the layer's shape bind group is bound as group 1.
  virtual void render(const ResourceDatabase&, WGPURenderPassEncoder, std::uint32_t /*shape_index*/) {}
  // Kinds 0 and 1: the texture (bind group of the texture layout) for the placeholder shape.
  virtual WGPUBindGroup texture(const ResourceDatabase&) { return nullptr; }
};

// What GPU work outside a frame (creating resources ahead of time) records into.
struct GpuFrameContext {
  webgpu::CommandEncoder encoder;
};

// One layer as the frame encoder sees it.
struct FrameLayer {
  ShapeAnimation* shapes = nullptr;
  std::span<const Shape> overlay;
  ShapeBuffer* buffer = nullptr;
};

class FrameRenderer {
 public:
  static constexpr std::string_view kEncoderLabel = "toolkit::core::application::frame_encoder";
  static constexpr std::string_view kPassLabel = "toolkit::draw::renderer::shape::render_pass";

  webgpu::RenderPipeline shape_pipeline;
  webgpu::RenderPipeline texture_pipeline;
  // Binding 0 a 2D float texture, binding 1 a filtering sampler: what draw events' textures use.
  webgpu::BindGroupLayout texture_bind_group_layout;
  webgpu::BindGroupLayout viewport_uniform_layout;
  webgpu::BindGroup viewport_bind_group;
  WGPUTextureFormat pipeline_format = WGPUTextureFormat_Undefined;

  // What the last frame did, for tests and benchmarks.
  struct Stats {
    bool presented = false;
    std::uint32_t draw_calls = 0;
    std::uint32_t shapes_drawn = 0;
    std::uint32_t textures_drawn = 0;
  };
  Stats last_frame;

  // Records, submits and presents one frame. `prepare_delegate` runs after the shape uploads,
  // inside the frame's encoder. `clear` is the window's base colour, unit floats.
  void render_frame(GpuResources& gpu, ResourceDatabase& resources, std::span<const FrameLayer> layers,
                    const std::array<double, 4>& clear,
                    const std::function<void(GpuResources&, const webgpu::CommandEncoder&)>& prepare_delegate = {});

  // Drops the render objects; the next frame with shapes creates them again.
  void release();

 private:
  bool ensure_pipelines(GpuResources& gpu, const ResourceDatabase& resources, const ShapeBuffer& first,
                        WGPUTextureFormat format);
};

}  // namespace orvel
