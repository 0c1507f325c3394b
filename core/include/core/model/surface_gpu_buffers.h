#pragma once
// The GPU buffers and bind groups one surface is drawn, picked and painted from.

#include <cstdint>
#include <string>

#include "webgpu/handles.h"

namespace orvel::model {

// One GPU buffer with its bookkeeping.
struct GpuBuffer {
  std::string label;
  webgpu::Buffer buffer;
  std::uint64_t size = 0;  // bytes, as created
  std::uint32_t usage = 0;
  std::uint64_t count = 0;     // elements written
  std::uint64_t capacity = 0;  // elements held: max(count, 1)
};

// Made whole by the viewport and dropped whole when the surface changes; only the overlay
// block is rewritten in place. Destroying the object releases every GPU object. Virtual so
// that the surface can be handed any owner of these resources.
class MeshSurfaceGpuBuffers {
 public:
  virtual ~MeshSurfaceGpuBuffers() = default;

  GpuBuffer vertex_buffer;          // three 52-byte vertices per triangle
  GpuBuffer triangle_state_buffer;  // one word per triangle
  webgpu::Buffer overlay_buffer;    // one 80-byte overlay block
  webgpu::BindGroup surface_data_bind_group;
  GpuBuffer wire_index_buffer;
  webgpu::BindGroup wire_bind_group;
  GpuBuffer uv_wire_index_buffer;
  webgpu::BindGroup uv_wire_bind_group;
  GpuBuffer padding_point_buffer;
  webgpu::BindGroup padding_bind_group;
  std::uint64_t triangle_count = 0;
  std::uint64_t wire_segment_count = 0;
  std::uint64_t uv_wire_segment_count = 0;
  std::uint64_t padding_segment_count = 0;
};

}  // namespace orvel::model
