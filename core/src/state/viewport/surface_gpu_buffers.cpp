/*
 * Packs a mesh surface's CPU arrays into GPU buffers for vertices, triangle states, wires, UV
 * padding and overlay values, and ties them to bind groups. create_mesh_surface_gpu_buffers is the
 * entry for a surface: it builds the whole set once, under the write guard of the runtime's slot,
 * and can refresh the overlay on each call. Sizes of the data buffers are compared with the device
 * limits before creation, and an excess comes back as a message. That message is stored in the
 * runtime and stops further attempts, so a surface has either a complete set or none.
 */
#include "core/state/viewport/surface_gpu_buffers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <numeric>

#include <fmt/format.h>

#include "base/console.h"
#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

using model::GpuBuffer;

GpuMat4 to_gpu(const Mat4& m) { return m.m; }

std::uint32_t pack(model::U8Color c) { return pack_rgba8(c.r, c.g, c.b, c.a); }

// Hovered axis first, then one 0 or 1 per symmetry axis: hovering 1 with only x enabled packs (1,
// 1, 0, 0).
std::uint32_t axis_bytes(std::uint8_t hovered, const std::array<bool, 3>& axis) {
  return pack_rgba8(hovered, axis[0] ? 1 : 0, axis[1] ? 1 : 0, axis[2] ? 1 : 0);
}

// A buffer of `bytes` (at least one element) mapped at creation and filled. A buffer bound
// `in_ranges` is only ever bound a part at a time, so only the allocation limit applies.
Result<GpuBuffer, std::string> create_filled(const GpuResources& gpu, std::string_view label,
                                             WGPUBufferUsage usage,
                                             std::span<const std::byte> bytes,
                                             std::uint64_t element_size, std::uint64_t count,
                                             bool in_ranges = false) {
  // An empty input still gets room for one element, because WebGPU does not accept an empty buffer
  // binding. Four-byte elements with a count of 0 give size 4, capacity 1 and count 0, so `count`
  // and not `size` tells how much is real. WebGPU also wants the size of a buffer mapped at
  // creation to be a multiple of 4, which element_size has to ensure.
  const std::uint64_t size = std::max<std::uint64_t>(count, 1) * element_size;
  const std::uint64_t limit = in_ranges ? gpu.limits().maxBufferSize : buffer_size_limit(gpu.limits(), usage);
  // Checked before creation, so that the caller gets a message it can store instead of an error
  // raised by the device.
  if (size > limit) return Err(buffer_limit_message(label, size, limit));
  GpuBuffer out;
  out.label = std::string(label);
  out.buffer = webgpu::create_buffer(gpu.device(), label, usage, size, true);
  // With no input the copy is skipped and the single spare element stays zero, as WebGPU clears
  // new buffers.
  if (!bytes.empty()) {
    void* mapped = webgpu::wgpu().BufferGetMappedRange(out.buffer.get(), 0, size);
    std::memcpy(mapped, bytes.data(), bytes.size());
  }
  // A mapped buffer cannot be used by submitted GPU work, so it is unmapped before it is handed
  // out.
  webgpu::wgpu().BufferUnmap(out.buffer.get());
  out.size = size;
  out.usage = usage;
  out.count = count;
  out.capacity = std::max<std::uint64_t>(count, 1);
  return out;
}

template <class T>
std::span<const std::byte> bytes_of(std::span<const T> data) {
  return std::as_bytes(data);
}

// All or nothing: each failed buffer returns at once, and the unique_ptr releases those already
// made. Every bind group is created after the buffers it refers to.
Result<std::unique_ptr<model::MeshSurfaceGpuBuffers>, std::string> build(
    const model::MeshSurface& surface, const model::SurfaceRuntime& runtime,
    const GpuResources& gpu) {
  auto out = std::make_unique<model::MeshSurfaceGpuBuffers>();
  const webgpu::Device& device = gpu.device();
  const WGPUBufferUsage storage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;

  // The vertex buffer is the one created with `in_ranges`, so it may exceed a single storage
  // binding; the wire bind groups further down allow for that.
  const std::vector<MeshVertex> vertices = pack_surface_vertices(surface, runtime);
  auto vertex_buffer = create_filled(
      gpu, "MeshSurface_VertexBuffer", WGPUBufferUsage_Vertex | storage,
      bytes_of(std::span<const MeshVertex>(vertices)), sizeof(MeshVertex), vertices.size(), true);
  if (!vertex_buffer) return Err(std::move(vertex_buffer.error()));
  out->vertex_buffer = std::move(*vertex_buffer);

  const std::vector<std::uint32_t> states = pack_triangle_states(surface);
  auto state_buffer =
      create_gpu_buffer_init(gpu, states, WGPUBufferUsage_Storage, "MeshSurface_TriangleStateBuffer");
  if (!state_buffer) return Err(std::move(state_buffer.error()));
  out->triangle_state_buffer = std::move(*state_buffer);

  // Created mapped and filled at once, so the overlay holds defined values before the first
  // per-frame write. CopyDst is what lets QueueWriteBuffer replace them later.
  const OverlayData overlay = initial_overlay_data(surface.symmetry);
  out->overlay_buffer = webgpu::create_buffer(
      device, "MeshSurface_OverlayBuffer", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
      sizeof(OverlayData), true);
  std::memcpy(webgpu::wgpu().BufferGetMappedRange(out->overlay_buffer.get(), 0, sizeof overlay),
              &overlay, sizeof overlay);
  webgpu::wgpu().BufferUnmap(out->overlay_buffer.get());

  {
    // Binding numbers must match create_surface_data_layout: 0 for the triangle states, 1 for the
    // overlay.
    const webgpu::BindGroupLayout layout = create_surface_data_layout(device);
    out->surface_data_bind_group =
        webgpu::create_bind_group(device, layout,
                                  {webgpu::bind_buffer(0, out->triangle_state_buffer.buffer),
                                   webgpu::bind_buffer(1, out->overlay_buffer)},
                                  "MeshSurface_SurfaceDataBindGroup");
  }

  // The index buffers are made even if the wires end up unbound; only the bind groups and segment
  // counts depend on the vertex buffer's size.
  auto wire = create_gpu_buffer_init(gpu, runtime.wire_indices.span(), WGPUBufferUsage_Storage,
                                     "MeshSurface_WireIndices");
  if (!wire) return Err(std::move(wire.error()));
  out->wire_index_buffer = std::move(*wire);
  auto uv_wire = create_gpu_buffer_init(gpu, runtime.uv_wire_indices.span(),
                                        WGPUBufferUsage_Storage, "MeshSurface_UvWireIndices");
  if (!uv_wire) return Err(std::move(uv_wire.error()));
  out->uv_wire_index_buffer = std::move(*uv_wire);
  // The wire shaders read the vertices whole: past one binding the surface goes without wires.
  const bool wires_bound = out->vertex_buffer.size <= gpu.limits().maxStorageBufferBindingSize;
  // Both groups share one layout and the same vertices and differ only in their index list. When
  // this is skipped they stay unset, and the segment counts below become 0 to match, so a draw by
  // count asks for nothing.
  if (wires_bound) {
    const webgpu::BindGroupLayout layout = create_wire_layout(device);
    out->wire_bind_group =
        webgpu::create_bind_group(device, layout,
                                  {webgpu::bind_buffer(0, out->vertex_buffer.buffer),
                                   webgpu::bind_buffer(1, out->wire_index_buffer.buffer)},
                                  "MeshSurface_WireBindGroup");
    out->uv_wire_bind_group =
        webgpu::create_bind_group(device, layout,
                                  {webgpu::bind_buffer(0, out->vertex_buffer.buffer),
                                   webgpu::bind_buffer(1, out->uv_wire_index_buffer.buffer)},
                                  "MeshSurface_UvWireBindGroup");
  }

  // The outline is a list of separate segments, two points each, which is why its count is halved
  // at the end.
  const std::span<const Vec2> points = runtime.expanded.padding_outline.span();
  auto padding = create_filled(gpu, "MeshSurface_UvPaddingUvs", storage, bytes_of(points),
                               sizeof(Vec2), points.size());
  if (!padding) return Err(std::move(padding.error()));
  out->padding_point_buffer = std::move(*padding);
  {
    const webgpu::BindGroupLayout layout = create_padding_layout(device);
    out->padding_bind_group = webgpu::create_bind_group(
        device, layout, {webgpu::bind_buffer(0, out->padding_point_buffer.buffer)}, "MeshSurface_UvPaddingBindGroup");
  }

  // Same division as in pack_surface_vertices, so the count fits the vertex buffer: 7 indices give
  // 2 triangles, and the odd one is ignored.
  out->triangle_count = surface.source_mesh.indices.size() / 3;
  out->wire_segment_count = wires_bound ? runtime.wire_indices.size() / 2 : 0;
  out->uv_wire_segment_count = wires_bound ? runtime.uv_wire_indices.size() / 2 : 0;
  out->padding_segment_count = points.size() / 2;
  return out;
}

}  // namespace

// Unrolls the indexed mesh into three vertices per triangle. Positions are looked up through the
// index, while normals, UVs and tangents are already stored per corner and are read at the corner
// number: corner 1 of triangle 2 is entry 7. Attributes missing from short arrays keep their
// defaults instead of being read past the end.
std::vector<MeshVertex> pack_surface_vertices(const model::MeshSurface& surface,
                                              const model::SurfaceRuntime& runtime) {
  const model::TriangleMesh& mesh = surface.source_mesh;
  const auto positions = mesh.positions.span();
  const auto indices = mesh.indices.span();
  const auto normals = mesh.normals.span();
  const auto uvs = mesh.uvs.span();
  const auto tangents = runtime.render_tangents.span();
  const auto& states = surface.source_triangle_states;
  const std::size_t t = indices.size() / 3;

  std::vector<MeshVertex> out(t * 3);  // hidden triangles stay all zero
  for (std::size_t i = 0; i < t; ++i) {
    // A triangle without a state entry counts as visible. A hidden one keeps its place, so
    // triangle i begins at vertex 3 * i whatever is hidden before it, and its three equal
    // positions cover no pixels.
    if (i < states.size() && states[i].visible == 0) continue;
    // True only if all three corners have a tangent: triangle 1 needs at least 6 entries.
    // Otherwise the whole triangle takes the fixed tangent, never a mixture.
    const bool has_tangents = tangents.size() > 3 * i + 2;
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t c = 3 * i + k;
      MeshVertex& v = out[c];
      const std::uint32_t vi = indices[c];
      if (vi < positions.size()) v.position = positions[vi];
      if (c < normals.size()) v.normal = normals[c];
      v.tangent = has_tangents ? tangents[c] : std::array<float, 4>{1, 0, 0, 1};
      if (c < uvs.size()) v.uv = uvs[c];
    }
  }
  return out;
}

// One word per triangle, with room for whichever is longer, the mesh or the state list. Triangles
// without a state read as selected: 4 triangles with 2 states give two converted words followed by
// two of kTriangleSelected.
std::vector<std::uint32_t> pack_triangle_states(const model::MeshSurface& surface) {
  const std::size_t t = surface.source_mesh.indices.size() / 3;
  const auto& states = surface.source_triangle_states;
  std::vector<std::uint32_t> out(std::max(t, states.size()), kTriangleSelected);
  for (std::size_t i = 0; i < states.size(); ++i)
    out[i] = model::triangle_state_gpu_word(states[i]);
  return out;
}

// Neutral values for a new buffer: no colour modulation and a square aspect. They last until
// frame_overlay_data is written over them.
OverlayData initial_overlay_data(const model::SymmetryConfig& symmetry) {
  OverlayData d;
  d.symm_transform = symmetry.local_space;
  d.color_modulate = 0;
  d.hovered_axis = axis_bytes(4, symmetry.axis);
  d.uv_aspect_ratio = 1.0f;
  return d;
}

// Overlay values for the current state of the surface, with the selection highlight and the
// hovered axis read from the runtime. The aspect stays 1 unless the surface has a valid texture
// set that asks for its reference resolution; it is height over width, so 2048 by 1024 gives 0.5.
OverlayData frame_overlay_data(const model::MeshSurface& surface,
                               const model::SurfaceRuntime& runtime,
                               std::span<const model::TextureSet> texture_sets) {
  OverlayData d;
  d.symm_transform = to_gpu(mat4_inverse(Mat4{surface.symmetry.local_space}));
  d.color_modulate = pack(model::selection_highlight_overlay(runtime));
  d.hovered_axis = axis_bytes(runtime.hovered_symmetry_axis, surface.symmetry.axis);
  d.uv_aspect_ratio = 1.0f;
  if (surface.texture_set_idx && *surface.texture_set_idx < texture_sets.size()) {
    const model::TextureSet& set = texture_sets[*surface.texture_set_idx];
    const auto [w, h] = set.reference_resolution;
    // A zero side would send an infinite or NaN aspect to every overlay shader.
    if (set.uv_aspect_ratio == model::TextureSetUvAspectRatio::ReferenceResolution && w > 0 &&
        h > 0)
      d.uv_aspect_ratio = static_cast<float>(set.reference_resolution[1]) /
                          static_cast<float>(set.reference_resolution[0]);
  }
  return d;
}

std::string buffer_limit_message(std::string_view label, std::uint64_t needed,
                                 std::uint64_t limit) {
  return fmt::format("GPU buffer {} needs {} bytes, exceeding the device allocation limit of {} bytes",
                     label, needed, limit);
}

// How many triangles one storage binding can cover when a large vertex buffer is bound part by
// part. The result is a multiple of `step`, so each following part starts at an offset the device
// accepts. As an example, with 156 bytes per triangle and an alignment of 256, step is 64; a limit
// of 134217728 bytes fits 860370 triangles, rounded down to 860352.
std::uint64_t triangles_per_storage_binding(const WGPULimits& limits) {
  // An alignment of 0 would make the lcm and then `step` 0, and the last line would divide by
  // zero.
  const std::uint64_t alignment = std::max<std::uint64_t>(limits.minStorageBufferOffsetAlignment, 1);
  // The fewest triangles whose vertices end on an aligned offset.
  const std::uint64_t step = std::lcm(kVertexBytesPerTriangle, alignment) / kVertexBytesPerTriangle;
  const std::uint64_t binding = std::min(limits.maxStorageBufferBindingSize, limits.maxBufferSize);
  const std::uint64_t fitting = binding / kVertexBytesPerTriangle;
  // A limit smaller than one step still yields `step`, so the result is never 0 and a loop that
  // advances by it makes progress.
  return std::max<std::uint64_t>(fitting / step * step, step);
}

// For buffers bound whole: a storage buffer has to fit both the allocation limit and a single
// binding.
std::uint64_t buffer_size_limit(const WGPULimits& limits, WGPUBufferUsage usage) {
  if (usage & WGPUBufferUsage_Storage)
    return std::min(limits.maxBufferSize, limits.maxStorageBufferBindingSize);
  return limits.maxBufferSize;
}

// Takes 32-bit words, hence the element size of 4. CopyDst is added to every usage, so the
// contents can be overwritten through the queue later.
Result<model::GpuBuffer, std::string> create_gpu_buffer_init(const GpuResources& gpu,
                                                             std::span<const std::uint32_t> data,
                                                             WGPUBufferUsage usage,
                                                             std::string_view label) {
  return create_filled(gpu, label, usage | WGPUBufferUsage_CopyDst, std::as_bytes(data), 4,
                       data.size());
}

// The layout holds a pointer to the attribute table, so both are static and the returned reference
// stays valid for the whole run. Offsets come from MeshVertex itself and follow a reordering of
// its fields; the last number of each entry is the shader location, which has to match the vertex
// shaders.
const WGPUVertexBufferLayout& mesh_vertex_buffer_layout() {
  static const WGPUVertexAttribute attributes[] = {
      {nullptr, WGPUVertexFormat_Float32x3, offsetof(MeshVertex, position), 0},
      {nullptr, WGPUVertexFormat_Uint32, offsetof(MeshVertex, flags), 1},
      {nullptr, WGPUVertexFormat_Float32x3, offsetof(MeshVertex, normal), 2},
      {nullptr, WGPUVertexFormat_Float32x4, offsetof(MeshVertex, tangent), 3},
      {nullptr, WGPUVertexFormat_Float32x2, offsetof(MeshVertex, uv), 4}};
  static const WGPUVertexBufferLayout layout = [] {
    WGPUVertexBufferLayout l{};
    l.stepMode = WGPUVertexStepMode_Vertex;
    l.arrayStride = sizeof(MeshVertex);
    l.attributeCount = std::size(attributes);
    l.attributes = attributes;
    return l;
  }();
  return layout;
}

webgpu::BindGroupLayout create_vertex_uniform_layout(const webgpu::Device& device,
                                                     std::string_view label) {
  return webgpu::create_bind_group_layout(
      device, label,
      {webgpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform)});
}

// The overlay is visible to the fragment stage as well, the triangle states to the vertex stage
// alone.
webgpu::BindGroupLayout create_surface_data_layout(const webgpu::Device& device) {
  const WGPUBindGroupLayoutEntry entries[] = {
      webgpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage),
      webgpu::buffer_layout_entry(1, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
                   WGPUBufferBindingType_Uniform)};
  return webgpu::create_bind_group_layout(device, "render::mesh_surface::surface_data_bind_group_layout", entries);
}

// Binding 0 is the vertex buffer read as storage, which is why build() gives that buffer Storage
// usage besides Vertex.
webgpu::BindGroupLayout create_wire_layout(const webgpu::Device& device) {
  const WGPUBindGroupLayoutEntry entries[] = {
      webgpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage),
      webgpu::buffer_layout_entry(1, WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage)};
  return webgpu::create_bind_group_layout(device, "render::mesh_surface::wire_bind_group_layout", entries);
}

webgpu::BindGroupLayout create_padding_layout(const webgpu::Device& device) {
  const WGPUBindGroupLayoutEntry entries[] = {
      webgpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage)};
  return webgpu::create_bind_group_layout(device, "render::mesh_surface::padding_bind_group_layout", entries);
}

// Safe to call repeatedly: a filled slot is left alone, and only the overlay is written again if
// asked.
void create_mesh_surface_gpu_buffers(const model::MeshSurface& surface,
                                     model::SurfaceRuntime& runtime, const GpuResources& gpu,
                                     bool rewrite_overlay,
                                     std::span<const model::TextureSet> texture_sets) {
  auto guard = runtime.gpu_buffers->write();
  // Without the write guard nothing is built or written. Once obtained, it is held to the end, so
  // the slot cannot change between the build and the overlay write.
  if (!guard) return;
  std::unique_ptr<model::MeshSurfaceGpuBuffers>& slot = **guard;
  // A stored refusal blocks another build, which would otherwise pack the whole mesh and print the
  // same message on every call.
  if (!slot && !runtime.gpu_refusal) {
    auto built = build(surface, runtime, gpu);
    if (built) {
      slot = std::move(*built);
    } else {
      write_stderr(built.error() + "\n");
      runtime.gpu_refusal = std::move(built.error());
    }
  }
  // Also runs right after a successful build in the same call. QueueWriteBuffer copies the data
  // before it returns, so a local variable is enough as the source.
  if (rewrite_overlay && slot) {
    const OverlayData d = frame_overlay_data(surface, runtime, texture_sets);
    webgpu::wgpu().QueueWriteBuffer(gpu.queue().get(), slot->overlay_buffer.get(), 0, &d, sizeof d);
  }
}

}  // namespace orvel
