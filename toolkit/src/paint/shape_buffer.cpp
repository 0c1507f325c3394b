/*
 * Copies the shapes, the overlay and the clip banks of a ShapeAnimation into two GPU storage
 * buffers and binds them for the shaders. upload creates what is lacking, writes only what the
 * layer marks as dirty where it can, and then clears those marks. A buffer that has to grow is
 * replaced, which forces its contents to be written again and the bind group to be rebuilt.
 * release drops the GPU objects and marks the layer so that the next upload starts afresh.
 */
#include "toolkit/shape_buffer.h"

#include "base/fatal.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

// WebGPU requires CopyDst on a buffer that is written by queue writes or encoder copies.
constexpr WGPUBufferUsage kUsage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;

template <class T>
std::span<const std::byte> bytes_of(std::span<const T> items) {
  return std::as_bytes(items);
}

}  // namespace

// Binding 0 is the shape list and binding 1 the clip rectangles, the same order upload uses for
// its bind group entries.
webgpu::BindGroupLayout create_shape_buffer_layout(const webgpu::Device& device, std::string_view label) {
  WGPUBindGroupLayoutEntry entries[2] = {};
  for (std::uint32_t i = 0; i < 2; ++i) {
    entries[i].binding = i;
    entries[i].visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    entries[i].buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
    entries[i].buffer.hasDynamicOffset = false;
  }
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = webgpu::string_view(label);
  descriptor.entryCount = 2;
  descriptor.entries = entries;
  return webgpu::BindGroupLayout(webgpu::wgpu().DeviceCreateBindGroupLayout(device.get(), &descriptor));
}

void ShapeBuffer::upload(ShapeAnimation& layer, std::span<const Shape> overlay, GpuResources& gpu,
                         const webgpu::CommandEncoder& encoder) {
  last_upload = {};
  if (!bind_group_layout) bind_group_layout = create_shape_buffer_layout(gpu.device(), kLayoutLabel);

  // Clip banks: 32 rectangles each, at least one bank of room.
  bool clip_created = false;
  // Three banks need 96 rectangles. The minimum of 32 keeps the buffer non-empty, so it can be
  // bound even when nothing is clipped.
  const std::uint64_t needed = std::max<std::uint64_t>(32 * layer.clip_banks.size(), 32);
  if (!clip_stack_buffer || clip_stack_buffer->capacity() < needed) {
    clip_stack_buffer = GpuBufferVector::with_capacity(gpu, std::string(kClipStackLabel),
                                                       sizeof(ClipRect), needed, kUsage);
    clip_created = true;
  }
  for (std::size_t b = 0; b < layer.clip_banks.size(); ++b) {
    ClipBankSlot& bank = layer.clip_banks[b];
    // A new buffer lacks the earlier contents, so banks in use are written even if not dirty.
    // Unused banks are skipped; assign_clip_bank marks a slot dirty when it refills it.
    if (!bank.in_use || !(clip_created || bank.dirty)) continue;
    clip_stack_buffer->write_at(gpu, encoder, 32 * b, bytes_of(std::span<const ClipRect>(bank.rects)));
    bank.dirty = false;
    ++last_upload.bank_writes;
  }
  clip_stack_buffer->set_len(needed);

  const std::vector<Shape>& shapes = layer.output.shapes;
  const std::uint64_t n = shapes.size(), m = overlay.size(), total = n + m;
  // The dirty marks stay set for a later upload. No bind group exists yet either, so that upload
  // will build one.
  if (!storage_buffer && total == 0) return;
  bool recreated = false;
  if (!storage_buffer || storage_buffer->capacity() < total) {
    storage_buffer = GpuBufferVector::with_capacity(gpu, std::string(kStorageLabel), sizeof(Shape),
                                                    total, kUsage);
    recreated = true;
  }
  std::uint64_t changed = 0;
  for (const DirtyRange& r : layer.dirty_ranges) {
    if (r.start > r.end || r.end > n) fatal("Dirty shape range outside the shape list");
    changed += r.end - r.start;
  }
  const std::span<const Shape> all(shapes);
  // From half the shapes upwards, one full write replaces the separate ones: of 10 shapes, 5 dirty
  // ones cause a full write, 4 do not.
  if (recreated || layer.all_shapes_dirty || 2 * changed >= n) {
    if (n > 0) {
      storage_buffer->write_at(gpu, encoder, 0, bytes_of(all));
      ++last_upload.shape_writes;
    }
  } else {
    for (const DirtyRange& r : layer.dirty_ranges) {
      if (r.start == r.end) continue;
      storage_buffer->write_at(gpu, encoder, r.start, bytes_of(all.subspan(r.start, r.end - r.start)));
      ++last_upload.shape_writes;
    }
  }
  // The overlay begins at index n. Its contents are not compared, so it is written only for a new
  // buffer or when overlay_dirty is set.
  if ((recreated || layer.overlay_dirty) && m > 0) {
    storage_buffer->write_at(gpu, encoder, n, bytes_of(overlay));
    ++last_upload.overlay_writes;
  }
  layer.clear_dirty();
  storage_buffer->set_len(total);

  // A bind group refers to particular buffers, so replacing either one makes the old group
  // useless.
  if (!bind_group || recreated || clip_created) {
    WGPUBindGroupEntry entries[2] = {};
    entries[0].binding = 0;
    entries[0].buffer = storage_buffer->buffer().get();
    entries[0].size = storage_buffer->buffer_size();
    entries[1].binding = 1;
    entries[1].buffer = clip_stack_buffer->buffer().get();
    entries[1].size = clip_stack_buffer->buffer_size();
    WGPUBindGroupDescriptor descriptor{};
    descriptor.label = webgpu::string_view(kBindGroupLabel);
    descriptor.layout = bind_group_layout.get();
    descriptor.entryCount = 2;
    descriptor.entries = entries;
    bind_group = webgpu::BindGroup(webgpu::wgpu().DeviceCreateBindGroup(gpu.device().get(), &descriptor));
    last_upload.bind_group_created = true;
  }
}

void ShapeBuffer::release(ShapeAnimation& layer) {
  bind_group = {};
  bind_group_layout = {};
  storage_buffer.reset();
  clip_stack_buffer.reset();
  // Clip banks need no mark here, because upload rewrites those in use whenever it creates their
  // buffer.
  layer.all_shapes_dirty = true;
  layer.overlay_dirty = true;
}

}  // namespace orvel
