#pragma once
// The GPU side of a layer's shapes: the shape records and clip rectangles in storage buffers
// behind one bind group, uploaded incrementally each frame.
#include <cstdint>
#include <optional>
#include <span>

#include "gpu/gpu_buffer_vector.h"
#include "gpu/gpu_resources.h"
#include "toolkit/shape.h"
#include "toolkit/shape_animation.h"
#include "webgpu/handles.h"

namespace orvel {

// Bindings 0 and 1, read-only storage buffers for the vertex and fragment stages: the
// layout of a shape buffer and of the colour charts' shapes.
webgpu::BindGroupLayout create_shape_buffer_layout(const webgpu::Device& device, std::string_view label);

class ShapeBuffer {
 public:
  static constexpr std::string_view kLayoutLabel = "toolkit::draw::renderer::shape_buffer::bind_group_layout";
  static constexpr std::string_view kBindGroupLabel = "toolkit::draw::renderer::shape_buffer::bind_group";
  static constexpr std::string_view kStorageLabel = "toolkit::draw::renderer::shape_buffer::storage_buffer";
  static constexpr std::string_view kClipStackLabel =
      "toolkit::draw::renderer::shape_buffer::clip_stack_buffer";

  webgpu::BindGroupLayout bind_group_layout;
  webgpu::BindGroup bind_group;
  std::optional<GpuBufferVector> storage_buffer;
  std::optional<GpuBufferVector> clip_stack_buffer;

  // Writes made by the last upload, for checking that uploads stay incremental.
  struct Writes {
    std::uint32_t shape_writes = 0;
    std::uint32_t overlay_writes = 0;
    std::uint32_t bank_writes = 0;
    bool bind_group_created = false;
  };
  Writes last_upload;

  // Brings the buffers up to date with the layer's animated shapes, overlay shapes and
  // clip banks, and clears their dirty state.
  void upload(ShapeAnimation& layer, std::span<const Shape> overlay, GpuResources& gpu,
              const webgpu::CommandEncoder& encoder);

  // Drops every GPU object; the next upload writes everything again.
  void release(ShapeAnimation& layer);
};

}  // namespace orvel
