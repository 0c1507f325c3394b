#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "webgpu/handles.h"

namespace orvel {

// Uploads through map-write chunks copied into the target inside the command encoder, so each
// write lands in encoder order (several writes to one buffer in one encoder all survive).
// Chunks of `chunk_size` bytes serve many small writes; a larger write gets a chunk of its own.
// Main thread only; chunk re-mapping completes on the library's side and comes back through a
// channel that recall drains without waiting.
class StagingBelt {
 public:
  StagingBelt(webgpu::Instance instance, webgpu::Device device, std::uint64_t chunk_size);
  StagingBelt(StagingBelt&&) noexcept = default;
  StagingBelt& operator=(StagingBelt&&) noexcept = default;

  // Records a copy of `size` bytes into `target` at `offset` and returns the CPU view those
  // bytes are taken from; fill it before finish. `size` must be a non-zero multiple of 4 (else
  // the program stops); the library validates `offset` and the target's bounds.
  std::span<std::byte> write(const webgpu::CommandEncoder& encoder, WGPUBuffer target,
                             std::uint64_t offset, std::uint64_t size);

  // Closes every chunk written since the last finish. Call before submitting the encoder.
  void finish();

  // After a submission: asks for the closed chunks to be mapped again and takes back, without
  // waiting, those whose mapping has completed.
  void recall();

  std::uint64_t chunk_size() const { return chunk_size_; }
  std::size_t active_chunk_count() const { return active_.size(); }
  std::size_t closed_chunk_count() const { return closed_.size(); }
  std::size_t free_chunk_count() const { return free_.size(); }

 private:
  struct Chunk {
    webgpu::Buffer buffer;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::byte* mapped = nullptr;
  };
  StagingBelt(webgpu::Instance instance, webgpu::Device device, std::uint64_t chunk_size,
              std::pair<Sender<Chunk>, Receiver<Chunk>> channel);
  Chunk take_chunk(std::uint64_t size);

  webgpu::Instance instance_;
  webgpu::Device device_;
  std::uint64_t chunk_size_;
  std::vector<Chunk> active_;
  std::vector<Chunk> closed_;
  std::vector<Chunk> free_;
  Sender<Chunk> remapped_sender_;
  Receiver<Chunk> remapped_;
};

}  // namespace orvel
