/*
 * Moves upload chunks round a cycle: write takes mapped chunks into active_, finish unmaps them
 * into closed_, and recall asks for them to be mapped again and puts the ready ones in free_. The
 * order per encoder is write, fill the views, finish, submit, recall.
 */
#include "gpu/staging_belt.h"

#include <algorithm>
#include <memory>

#include "base/fatal.h"
#include "webgpu/webgpu.h"

namespace orvel {

// Delegates so that make_channel runs once and both ends come from the same channel.
StagingBelt::StagingBelt(webgpu::Instance instance, webgpu::Device device,
                         std::uint64_t chunk_size)
    : StagingBelt(std::move(instance), std::move(device), chunk_size, make_channel<Chunk>()) {}

StagingBelt::StagingBelt(webgpu::Instance instance, webgpu::Device device,
                         std::uint64_t chunk_size,
                         std::pair<Sender<Chunk>, Receiver<Chunk>> channel)
    : instance_(std::move(instance)),
      device_(std::move(device)),
      chunk_size_(chunk_size),
      remapped_sender_(std::move(channel.first)),
      remapped_(std::move(channel.second)) {}

// Free chunks are already mapped with offset 0. A new one is mapped at creation, so neither case
// waits.
StagingBelt::Chunk StagingBelt::take_chunk(std::uint64_t size) {
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->size >= size) {
      Chunk chunk = std::move(*it);
      free_.erase(it);
      return chunk;
    }
  }
  Chunk chunk;
  chunk.size = std::max(size, chunk_size_);
  chunk.buffer = webgpu::create_buffer(device_, "gpu::staging_belt::chunk",
                                       WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc,
                                       chunk.size, true);
  chunk.mapped =
      static_cast<std::byte*>(webgpu::wgpu().BufferGetMappedRange(chunk.buffer.get(), 0, chunk.size));
  return chunk;
}

std::span<std::byte> StagingBelt::write(const webgpu::CommandEncoder& encoder, WGPUBuffer target,
                                        std::uint64_t offset, std::uint64_t size) {
  if (size == 0 || size % 4 != 0) fatal("Staging belt writes must be a non-zero multiple of 4 bytes");
  Chunk* chunk = nullptr;
  for (Chunk& active : active_) {
    // With 1024-byte chunks, a 48-byte write leaves 976, so a following 1000-byte write takes
    // another chunk. Sizes are multiples of 4, which keeps offsets aligned for the copy.
    if (active.size - active.offset >= size) {
      chunk = &active;
      break;
    }
  }
  if (!chunk) {
    active_.push_back(take_chunk(size));
    chunk = &active_.back();
  }
  webgpu::wgpu().CommandEncoderCopyBufferToBuffer(encoder.get(), chunk->buffer.get(), chunk->offset,
                                                  target, offset, size);
  std::span<std::byte> view(chunk->mapped + chunk->offset, size);
  chunk->offset += size;
  return view;
}

// Views returned by write are invalid from here on.
void StagingBelt::finish() {
  for (Chunk& chunk : active_) {
    webgpu::wgpu().BufferUnmap(chunk.buffer.get());
    chunk.mapped = nullptr;
    closed_.push_back(std::move(chunk));
  }
  active_.clear();
}

void StagingBelt::recall() {
  struct Remap {
    Sender<Chunk> back;
    Chunk chunk;
  };
  for (Chunk& chunk : closed_) {
    // Read before the chunk is moved into the Remap, which keeps the buffer alive while mapping is
    // pending. On failure the callback destroys the Remap and the chunk with it.
    WGPUBuffer buffer = chunk.buffer.get();
    const std::uint64_t size = chunk.size;
    WGPUBufferMapCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_AllowProcessEvents;
    // Called exactly once: with success, or cancelled when the buffer or instance goes.
    callback.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* userdata, void*) {
      std::unique_ptr<Remap> remap(static_cast<Remap*>(userdata));
      if (status == WGPUMapAsyncStatus_Success) remap->back.send(std::move(remap->chunk));
    };
    callback.userdata1 = new Remap{remapped_sender_, std::move(chunk)};
    webgpu::wgpu().BufferMapAsync(buffer, WGPUMapMode_Write, 0, size, callback);
  }
  closed_.clear();
  // Runs the callbacks that are ready; chunks still pending are collected by a later recall.
  webgpu::wgpu().InstanceProcessEvents(instance_.get());
  while (auto chunk = remapped_.try_recv()) {
    chunk->offset = 0;
    chunk->mapped = static_cast<std::byte*>(
        webgpu::wgpu().BufferGetMappedRange(chunk->buffer.get(), 0, chunk->size));
    free_.push_back(std::move(*chunk));
  }
}

}  // namespace orvel
