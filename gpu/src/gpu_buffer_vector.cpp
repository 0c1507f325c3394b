/*
 * Keeps a run of equal-sized elements in one GPU buffer and swaps in a larger buffer when more
 * room is needed. Capacities are worked out in elements by try_buffer_vector_capacity, for growth
 * and for every constructor but the zeroed one, and become bytes in create_buffer. Uploads go
 * through upload_padded_buffer into the staging belt, so the belt must be finished before the
 * encoder is submitted. A replacement buffer starts without the old contents, and whatever was
 * bound to the old one has to be bound again.
 */
#include "gpu/gpu_buffer_vector.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "gpu/gpu_resources.h"

namespace orvel {

// Rounds `needed` up to a power of two, but not past what the limits hold. With 16-byte elements
// and a cap of 1000 bytes (62 elements), 40 needed gives 64, cut to 62; 70 needed gives 128, cut
// to 62 and raised back to 70, and the byte check below decides. `element_size` must not be zero.
std::optional<std::uint64_t> try_buffer_vector_capacity(std::uint64_t needed, std::uint64_t element_size,
                                                        WGPUBufferUsage usage, const WGPULimits& limits,
                                                        std::string_view label, std::string* refusal) {
  std::uint64_t power = 1;
  while (power < needed) power <<= 1;
  // Storage buffers are also held to the binding limit, so that rounding up alone does not make
  // one too large to bind whole.
  const std::uint64_t byte_cap =
      (usage & WGPUBufferUsage_Storage)
          ? std::min(limits.maxStorageBufferBindingSize, limits.maxBufferSize)
          : limits.maxBufferSize;
  const std::uint64_t device_cap = byte_cap / element_size;
  const std::uint64_t capacity = std::max(needed, std::min(power, device_cap));
  // Checked in 128 bits: a huge count must not wrap into a small size.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(capacity) * element_size;
  if (bytes > limits.maxBufferSize) {
    if (refusal) {
      *refusal = fmt::format("GPU buffer {} needs {} bytes, exceeding the device allocation limit of {} bytes",
                             label, static_cast<std::uint64_t>(std::min<unsigned __int128>(bytes, UINT64_MAX)),
                             limits.maxBufferSize);
    }
    return std::nullopt;
  }
  return capacity;
}

std::uint64_t buffer_vector_capacity(std::uint64_t needed, std::uint64_t element_size,
                                     WGPUBufferUsage usage, const WGPULimits& limits,
                                     std::string_view label) {
  std::string refusal;
  const std::optional<std::uint64_t> capacity =
      try_buffer_vector_capacity(needed, element_size, usage, limits, label, &refusal);
  if (!capacity) fatal(refusal);
  return *capacity;
}

// The product cannot wrap, because each caller has already checked the byte size in 128 bits
// against maxBufferSize. len_ is left to the caller.
void GpuBufferVector::create_buffer(const GpuResources& gpu, std::uint64_t capacity, bool mapped) {
  capacity_ = capacity;
  buffer_size_ = capacity * element_size_;
  buffer_ = webgpu::create_buffer(gpu.device(), label_ ? std::string_view(*label_) : std::string_view(),
                                  usage_, buffer_size_, mapped);
}

GpuBufferVector GpuBufferVector::with_capacity(const GpuResources& gpu,
                                               std::optional<std::string> label,
                                               std::uint64_t element_size, std::uint64_t needed,
                                               WGPUBufferUsage usage) {
  GpuBufferVector vector;
  vector.label_ = std::move(label);
  vector.element_size_ = element_size;
  vector.usage_ = usage;
  vector.create_buffer(gpu,
                       buffer_vector_capacity(needed, element_size, usage, gpu.limits(),
                                              vector.label_.value_or("")),
                       false);
  return vector;
}

// Takes `capacity` exactly, without rounding up. Nothing is written while the buffer is mapped:
// WebGPU hands out new buffers zeroed, and the unmap makes it usable by the GPU.
GpuBufferVector GpuBufferVector::new_zeroed(const GpuResources& gpu,
                                            std::optional<std::string> label,
                                            std::uint64_t element_size, std::uint64_t capacity,
                                            WGPUBufferUsage usage) {
  GpuBufferVector vector;
  vector.label_ = std::move(label);
  vector.element_size_ = element_size;
  vector.usage_ = usage;
  const unsigned __int128 bytes = static_cast<unsigned __int128>(capacity) * element_size;
  if (bytes > gpu.limits().maxBufferSize) {
    fatal(fmt::format("GPU buffer {} needs {} bytes, exceeding the device allocation limit of {} bytes",
                      vector.label_.value_or(""),
                      static_cast<std::uint64_t>(std::min<unsigned __int128>(bytes, UINT64_MAX)),
                      gpu.limits().maxBufferSize));
  }
  vector.create_buffer(gpu, capacity, true);
  webgpu::wgpu().BufferUnmap(vector.buffer_.get());
  return vector;
}

GpuBufferVector GpuBufferVector::with_contents(const GpuResources& gpu,
                                               std::optional<std::string> label,
                                               std::uint64_t element_size,
                                               std::span<const std::byte> elements,
                                               WGPUBufferUsage usage) {
  GpuBufferVector vector;
  vector.label_ = std::move(label);
  vector.element_size_ = element_size;
  vector.usage_ = usage;
  // element_count divides by element_size_, so that field has to be set first.
  const std::uint64_t count = vector.element_count(elements);
  vector.create_buffer(gpu,
                       buffer_vector_capacity(count, element_size, usage, gpu.limits(),
                                              vector.label_.value_or("")),
                       true);
  if (!elements.empty()) {
    std::memcpy(webgpu::wgpu().BufferGetMappedRange(vector.buffer_.get(), 0, elements.size()),
                elements.data(), elements.size());
  }
  webgpu::wgpu().BufferUnmap(vector.buffer_.get());
  vector.len_ = count;
  return vector;
}

std::uint64_t GpuBufferVector::element_count(std::span<const std::byte> elements) const {
  if (elements.size() % element_size_ != 0) fatal("GPU buffer vector data is not whole elements");
  return elements.size() / element_size_;
}

// Returns true when the buffer was replaced, which tells the caller to write its elements again
// and rebind. It never shrinks.
bool GpuBufferVector::reserve(const GpuResources& gpu, std::uint64_t needed) {
  if (capacity_ >= needed) return false;
  create_buffer(gpu, buffer_vector_capacity(needed, element_size_, usage_, gpu.limits(), label_.value_or("")),
                false);
  return true;
}

void GpuBufferVector::write_at(GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                               std::uint64_t start, std::span<const std::byte> elements) {
  const std::uint64_t count = element_count(elements);
  // Compared by subtraction because start + count could wrap. With capacity 8 and start 6, a count
  // of 3 exceeds the remaining 2 and stops the program. len_ does not change here.
  if (start > capacity_ || count > capacity_ - start) {
    fatal("assertion failed: start + data.len() <= self.capacity");
  }
  upload_padded_buffer(gpu, encoder, buffer_.get(), start * element_size_, elements);
}

void GpuBufferVector::set_len(std::uint64_t len) {
  if (len > capacity_) fatal("assertion failed: len <= self.capacity");
  len_ = len;
}

// Replaces the contents from element 0 and reports what happened: 0 means nothing to upload, 1
// means uploaded into the same buffer, 2 means uploaded into a new buffer, so bindings to the old
// one are stale.
int GpuBufferVector::write_all(GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                               std::span<const std::byte> elements) {
  const std::uint64_t count = element_count(elements);
  if (capacity_ < count) {
    create_buffer(gpu, buffer_vector_capacity(count, element_size_, usage_, gpu.limits(), label_.value_or("")),
                  false);
    len_ = count;
    upload_padded_buffer(gpu, encoder, buffer_.get(), 0, elements);
    return 2;
  }
  len_ = count;
  if (count == 0) return 0;
  upload_padded_buffer(gpu, encoder, buffer_.get(), 0, elements);
  return 1;
}

}  // namespace orvel
