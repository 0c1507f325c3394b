/*
 * Owns the creation and refresh of a panel's uniform data: the custom draw block, the project
 * constants and the frame data, with their buffers, layouts and bind groups.
 * `update_custom_draw_data` creates the whole set on first use, then compares the new block with
 * the copy kept beside the buffer and uploads it only when it differs. That copy must therefore
 * match what was last uploaded.
 */
#include "core/state/viewport/viewport_frame_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "gpu/gpu_resources.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

using webgpu::wgpu;

// The buffer is created already mapped, so its first contents go in without an encoder. WebGPU
// wants the size of such a buffer to be a multiple of 4, and the buffer must be unmapped before
// the GPU may use it.
webgpu::Buffer buffer_with(const webgpu::Device& device, const char* label, const void* data,
                           std::size_t size) {
  webgpu::Buffer b = webgpu::create_buffer(device, label,
                                           WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, size, true);
  void* mapped = wgpu().BufferGetMappedRange(b.get(), 0, size);
  if (mapped) std::memcpy(mapped, data, size);
  wgpu().BufferUnmap(b.get());
  return b;
}

webgpu::BindGroupLayout uniform_layout(const webgpu::Device& device, const char* label) {
  return webgpu::create_bind_group_layout(
      device, label,
      {webgpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
                                   WGPUBufferBindingType_Uniform)});
}

// Sizes and origins are compared exactly, opacity with a tolerance of about 1.2e-7. One opacity
// step is 1/255, about 0.0039, so a real change is still seen.
bool same_block(const CustomDrawUniforms& a, const CustomDrawUniforms& b) {
  const ViewportDefinition& x = a.viewport;
  const ViewportDefinition& y = b.viewport;
  return x.window_size == y.window_size && x.inverse_window_size == y.inverse_window_size &&
         x.viewport_size == y.viewport_size && x.inverse_viewport_size == y.inverse_viewport_size &&
         x.viewport_origin == y.viewport_origin && x._padding == y._padding &&
         std::fabs(a.opacity_modulate - b.opacity_modulate) <= std::numeric_limits<float>::epsilon();
}

}  // namespace

// Start values that no real panel has. An opacity of the largest float cannot match a computed
// one, so the first comparison fails and the first real block is uploaded. As 2^32 is a power of
// two, its inverse is exact.
CustomDrawUniforms initial_custom_draw_uniforms() {
  const float big = 4294967296.0f;  // 2^32
  const float small = 1.0f / big;
  CustomDrawUniforms u;
  u.viewport.window_size = {big, big};
  u.viewport.inverse_window_size = {small, small};
  u.viewport.viewport_size = {big, big};
  u.viewport.inverse_viewport_size = {small, small};
  u.viewport.viewport_origin = {0, 0};
  u.viewport._padding = {0, 0};
  u.opacity_modulate = std::numeric_limits<float>::max();
  return u;
}

ViewportFrameData create_viewport_uniform_resources(const GpuResources& gpu) {
  const webgpu::Device& device = gpu.device();
  ViewportFrameData r;
  r.custom_draw = initial_custom_draw_uniforms();
  r.custom_draw_buffer =
      buffer_with(device, "state::viewport::custom_draw_data", &r.custom_draw, sizeof r.custom_draw);
  r.project_constants_buffer = buffer_with(device, "state::viewport::project_constants",
                                           &r.project_constants, sizeof r.project_constants);
  r.custom_draw_layout = uniform_layout(device, "state::viewport::custom_draw::bind_group_layout");
  r.custom_draw_bind_group = webgpu::create_bind_group(
      device, r.custom_draw_layout, {webgpu::bind_buffer(0, r.custom_draw_buffer)},
      "state::viewport::custom_draw::bind_group");
  // The frame block starts out zeroed; the custom draw block starts from the values kept in
  // `r.custom_draw`, so that copy and buffer agree from the beginning.
  const FrameData zero{};
  r.frame_buffer = buffer_with(device, "state::viewport::frame_data", &zero, sizeof zero);
  r.frame_layout = uniform_layout(device, "state::viewport::frame_data::bind_group_layout");
  r.frame_bind_group = webgpu::create_bind_group(device, r.frame_layout, {webgpu::bind_buffer(0, r.frame_buffer)},
                                                 "state::viewport::frame_data::bind_group");
  return r;
}

// Returns true only when new data was uploaded; false covers an unchanged block, a failed borrow
// and an invalid rectangle alike. The resources are created before the rectangle is checked, so
// they exist even after an invalid one.
bool update_custom_draw_data(ViewportUniformCell& cell, GpuResources& gpu,
                             const webgpu::CommandEncoder& encoder, const ShapeRect& rect) {
  std::optional<ViewportUniformCell::RefMut> borrowed = cell.try_borrow_mut();
  if (!borrowed) {
    std::fputs("Failed to borrow uniform resources\n", stderr);
    return false;
  }
  std::optional<ViewportFrameData>& slot = **borrowed;
  if (!slot) slot = create_viewport_uniform_resources(gpu);
  if (rect.invalid) {
    std::fputs("Failed to get physical rect from shape in update_custom_draw_data\n", stderr);
    return false;
  }
  const std::array<std::uint32_t, 2> window = gpu.window_size();
  CustomDrawUniforms next;
  next.viewport.window_size = {float(window[0]), float(window[1])};
  next.viewport.inverse_window_size = {1.0f / float(window[0]), 1.0f / float(window[1])};
  // A zero width or height gives infinite inverses; they are uploaded as they are.
  next.viewport.viewport_size = {float(rect.width), float(rect.height)};
  next.viewport.inverse_viewport_size = {1.0f / float(rect.width), 1.0f / float(rect.height)};
  next.viewport.viewport_origin = {float(rect.x), float(rect.y)};
  next.viewport._padding = {0, 0};
  // Maps 0 to 255 onto 0 to 1: 128 gives about 0.502.
  next.opacity_modulate = float(rect.opacity) / 255.0f;
  if (same_block(slot->custom_draw, next)) return false;
  // Stored before the upload because the upload reads from this copy, and the next call compares
  // against it.
  slot->custom_draw = next;
  upload_padded_buffer(gpu, encoder, slot->custom_draw_buffer.get(), 0,
                       std::as_bytes(std::span(&slot->custom_draw, 1)));
  return true;
}

}  // namespace orvel
