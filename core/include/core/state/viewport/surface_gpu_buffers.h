#pragma once
// Building a surface's GPU buffers (see core/model/surface_gpu_buffers.h) from its record and
// expanded geometry, and the bind group layouts the viewport pipelines share with them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "core/model/texture_set.h"
#include "core/state/viewport/viewport_layouts.h"
#include "gpu/gpu_resources.h"

namespace orvel {

// Three vertices per triangle in triangle order; a hidden triangle gets three zero vertices,
// so that it collapses to a point. Missing normals and uvs read as zero; triangles beyond the
// tangent list get (1, 0, 0, 1).
std::vector<MeshVertex> pack_surface_vertices(const model::MeshSurface& surface,
                                              const model::SurfaceRuntime& runtime);
// One word per triangle (kTriangleSelected, ...); triangles beyond the state list count as
// visible and selected, the state of a new surface.
std::vector<std::uint32_t> pack_triangle_states(const model::MeshSurface& surface);
// The block a new buffer starts with: the symmetry frame as stored, no colour, no hover.
OverlayData initial_overlay_data(const model::SymmetryConfig& symmetry);
// The block rewritten each frame: the inverse frame, the highlight over the modulate colour,
// the hovered axis and the UV aspect of the surface's texture set.
OverlayData frame_overlay_data(const model::MeshSurface& surface,
                               const model::SurfaceRuntime& runtime,
                               std::span<const model::TextureSet> texture_sets);

// "GPU buffer {} needs {} bytes, exceeding the device allocation limit of {} bytes".
std::string buffer_limit_message(std::string_view label, std::uint64_t needed,
                                 std::uint64_t limit);
// The largest buffer of `usage` the device takes: storage buffers are bound whole, so they
// also stay within the storage binding size.
std::uint64_t buffer_size_limit(const WGPULimits& limits, WGPUBufferUsage usage);

// The vertex buffer holds three vertices per triangle.
inline constexpr std::uint64_t kVertexBytesPerTriangle = 3 * sizeof(MeshVertex);
// How many triangles' vertices one storage binding takes: within the binding size, and a
// whole number of the steps that keep every chunk's offset aligned. Passes that read the
// vertices as storage draw a large surface in chunks of this many triangles.
std::uint64_t triangles_per_storage_binding(const WGPULimits& limits);

// A buffer of max(count, 1) words holding `data`, with usage plus copy destination.
Result<model::GpuBuffer, std::string> create_gpu_buffer_init(const GpuResources& gpu,
                                                             std::span<const std::uint32_t> data,
                                                             WGPUBufferUsage usage,
                                                             std::string_view label);

// The surface vertex as vertex attributes 0-4, for every pipeline that draws MeshVertex buffers.
const WGPUVertexBufferLayout& mesh_vertex_buffer_layout();
// One uniform block at binding 0 read by the vertex stage, such as a blit's camera.
webgpu::BindGroupLayout create_vertex_uniform_layout(const webgpu::Device& device,
                                                     std::string_view label);

// Layouts of the surface's bind groups, shared by the pipelines that draw with them.
webgpu::BindGroupLayout create_surface_data_layout(const webgpu::Device& device);
webgpu::BindGroupLayout create_wire_layout(const webgpu::Device& device);
webgpu::BindGroupLayout create_padding_layout(const webgpu::Device& device);

// Builds the surface's buffers when it has none, and with `rewrite_overlay` writes this
// frame's overlay block. A surface the device refuses keeps no buffers: the message goes to
// standard error once and is kept in the runtime until the surface changes.
void create_mesh_surface_gpu_buffers(const model::MeshSurface& surface,
                                     model::SurfaceRuntime& runtime, const GpuResources& gpu,
                                     bool rewrite_overlay,
                                     std::span<const model::TextureSet> texture_sets);

}  // namespace orvel
