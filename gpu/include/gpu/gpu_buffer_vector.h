#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/fatal.h"
#include "webgpu/api.h"
#include "webgpu/handles.h"

namespace orvel {

class GpuResources;

// Capacity for `needed` elements of `element_size` bytes: the next power of two, capped by the
// device (storage binding and buffer size for storage buffers, else buffer size), but never
// below `needed`. Stops the program with "GPU buffer {} needs {} bytes, exceeding the device
// allocation limit of {} bytes" when the result does not fit the device's largest buffer.
std::uint64_t buffer_vector_capacity(std::uint64_t needed, std::uint64_t element_size,
                                     WGPUBufferUsage usage, const WGPULimits& limits,
                                     std::string_view label);

// The same rule without stopping: none when the buffer would not fit, and `refusal` (when
// given) then holds the message above.
std::optional<std::uint64_t> try_buffer_vector_capacity(std::uint64_t needed, std::uint64_t element_size,
                                                        WGPUBufferUsage usage, const WGPULimits& limits,
                                                        std::string_view label,
                                                        std::string* refusal = nullptr);

// A growable array of fixed-size elements in one GPU buffer. The buffer is replaced, never
// resized in place, and its contents are undefined after a replacement until written; owners
// rebuild the bind groups that use it when reserve returns true or write_all returns 2.
// The CPU keeps no copy of the elements. Main thread only.
class GpuBufferVector {
 public:
  // Room for `needed` elements by the growth rule; not mapped, len 0.
  static GpuBufferVector with_capacity(const GpuResources& gpu, std::optional<std::string> label,
                                       std::uint64_t element_size, std::uint64_t needed,
                                       WGPUBufferUsage usage);
  // Room for exactly `capacity` elements (size check applies), zero bytes, len 0.
  static GpuBufferVector new_zeroed(const GpuResources& gpu, std::optional<std::string> label,
                                    std::uint64_t element_size, std::uint64_t capacity,
                                    WGPUBufferUsage usage);
  // A buffer created mapped with `elements` (a whole number of elements) written into it.
  static GpuBufferVector with_contents(const GpuResources& gpu, std::optional<std::string> label,
                                       std::uint64_t element_size,
                                       std::span<const std::byte> elements, WGPUBufferUsage usage);

  // Creates a larger buffer (contents not copied) when capacity < needed; true when it did.
  bool reserve(const GpuResources& gpu, std::uint64_t needed);

  // Writes whole elements at element index `start` through the padded staged write, recorded
  // in `encoder`. Requires start + count <= capacity ("assertion failed: start + data.len() <=
  // self.capacity"). An empty span writes nothing.
  void write_at(GpuResources& gpu, const webgpu::CommandEncoder& encoder, std::uint64_t start,
                std::span<const std::byte> elements);

  // Requires len <= capacity ("assertion failed: len <= self.capacity").
  void set_len(std::uint64_t len);

  // Replaces the whole content: 2 when the buffer was created again (and written), 1 when
  // written in place, 0 for no elements (nothing written, len 0).
  int write_all(GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                std::span<const std::byte> elements);

  template <class T>
  void write_at(GpuResources& gpu, const webgpu::CommandEncoder& encoder, std::uint64_t start,
                std::span<const T> elements) {
    check_element<T>();
    write_at(gpu, encoder, start, std::as_bytes(elements));
  }
  template <class T>
  int write_all(GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                std::span<const T> elements) {
    check_element<T>();
    return write_all(gpu, encoder, std::as_bytes(elements));
  }

  const std::optional<std::string>& label() const { return label_; }
  const webgpu::Buffer& buffer() const { return buffer_; }
  std::uint64_t buffer_size() const { return buffer_size_; }
  std::uint64_t len() const { return len_; }
  std::uint64_t capacity() const { return capacity_; }
  WGPUBufferUsage usage() const { return usage_; }
  std::uint64_t element_size() const { return element_size_; }

 private:
  friend class GpuResources;
  GpuBufferVector() = default;
  template <class T>
  void check_element() const {
    static_assert(std::is_trivially_copyable_v<T>);
    if (sizeof(T) != element_size_) fatal("GPU buffer vector element size mismatch");
  }
  std::uint64_t element_count(std::span<const std::byte> elements) const;
  void create_buffer(const GpuResources& gpu, std::uint64_t capacity, bool mapped);

  std::optional<std::string> label_;
  webgpu::Buffer buffer_;
  std::uint64_t buffer_size_ = 0;
  std::uint64_t len_ = 0;
  std::uint64_t capacity_ = 0;
  WGPUBufferUsage usage_ = 0;
  std::uint64_t element_size_ = 1;
};

}  // namespace orvel
