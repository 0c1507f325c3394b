#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "gpu/gpu_buffer_vector.h"
#include "gpu/staging_belt.h"
#include "webgpu/webgpu.h"

namespace orvel {

// The native window a surface is made for: the Xlib Display* and X11 Window, and the window's
// size in pixels (as SDL_GetWindowSizeInPixels reports it; 0 becomes 1).
struct GpuWindow {
  void* x11_display = nullptr;
  std::uint64_t x11_window = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The surface configuration last applied.
struct SurfaceConfig {
  WGPUTextureUsage usage = WGPUTextureUsage_RenderAttachment;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  WGPUPresentMode present_mode = WGPUPresentMode_Fifo;
  std::uint32_t desired_maximum_frame_latency = 1;  // no field in this API version: kept only
  WGPUCompositeAlphaMode alpha_mode = WGPUCompositeAlphaMode_Auto;
  std::vector<WGPUTextureFormat> view_formats;
};

// The colour format for a surface offering `formats`: bgra8unorm, else rgba8unorm, else the
// first listed; none when the list is empty.
std::optional<WGPUTextureFormat> choose_surface_format(std::span<const WGPUTextureFormat> formats);

// The limits to ask the device for: per limit the smaller of requested and adapter (the larger
// for the two offset alignments), then the adapter's buffer size and the smaller of its buffer
// size and storage-binding size.
WGPULimits compute_device_limits(const WGPULimits& requested, const WGPULimits& adapter);

// The twelve floats of the window's viewport definition: size, inverse size (twice: the
// viewport is the whole window), origin (0, 0), padding.
std::array<float, 12> viewport_definition(std::uint32_t width, std::uint32_t height);

// The texture a frame renders into: the window surface's current texture, or the offscreen
// target of a headless context.
struct FrameTexture {
  webgpu::Texture texture;
  webgpu::TextureView view;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The window surface with the configuration applied to it, under a lock of its own.
struct WindowSurface {
  webgpu::Surface surface;
  std::mutex mutex;
  SurfaceConfig applied;
};

// The device-wide GPU state: surface, adapter, device, queue, upload belt, surface
// configuration and the shared viewport-definition and empty buffers. Movable, not copyable.
// Lives in the platform's GPU context slot; uploads and the belt's finish and recall need
// exclusive access.
class GpuResources {
 public:
  // Creates everything for a window (see GpuWindow). Blocks while the adapter and device are
  // requested. The error text is one of the start-up messages; nothing is left behind.
  static Result<GpuResources, std::string> create(const GpuWindow& window);
  // The same without a window: frames render into an rgba8unorm offscreen target of the given
  // size that can be read back.
  static Result<GpuResources, std::string> create_headless(std::uint32_t width,
                                                           std::uint32_t height);

  GpuResources(GpuResources&&) noexcept = default;
  GpuResources& operator=(GpuResources&&) noexcept = default;
  ~GpuResources();

  const webgpu::Instance& instance() const { return instance_; }
  const webgpu::Adapter& adapter() const { return adapter_; }
  const webgpu::Device& device() const { return device_; }
  const webgpu::Queue& queue() const { return queue_; }
  StagingBelt& staging_belt() { return staging_belt_; }
  const SurfaceConfig& surface_config() const { return surface_config_; }
  const webgpu::Buffer& viewport_definition_buffer() const { return viewport_definition_buffer_; }
  const GpuBufferVector& empty_buffer() const { return empty_buffer_; }
  // The limits the device granted.
  const WGPULimits& limits() const { return limits_; }
  bool has_window_surface() const { return window_surface_ != nullptr; }
  // The window surface and the configuration applied to it; null for a headless context.
  WindowSurface* window_surface() const { return window_surface_.get(); }
  // True once the device was lost for any reason but its own release.
  bool device_lost() const { return lost_->load(); }
  std::array<std::uint32_t, 2> window_size() const { return window_size_; }
  std::array<std::uint32_t, 2> viewport_size() const { return viewport_size_; }
  std::array<std::uint32_t, 2> viewport_origin() const { return viewport_origin_; }

  // The texture to render this frame into. On failure prints "Failed to get surface texture:
  // {}" with the reason on standard error and returns none: skip the frame.
  std::optional<FrameTexture> acquire_frame();
  // Shows the acquired window texture; nothing for a headless context.
  void present();
  // Reads the headless target back as RGBA rows, top first (window surfaces cannot be read).
  Result<std::vector<std::uint8_t>, std::string> read_frame();

  // Window resize: when both are non-zero, configures the surface (or target) for the new size
  // and rewrites the viewport definition through the belt in its own submission.
  void resize(std::uint32_t width, std::uint32_t height);

 private:
  GpuResources() = default;
  static Result<GpuResources, std::string> create_with(const GpuWindow* window,
                                                       std::uint32_t width, std::uint32_t height);
  void configure_surface();

  // Declared order is release order (see the destructor).
  std::unique_ptr<WindowSurface> window_surface_;
  webgpu::Adapter adapter_;
  webgpu::Device device_;
  webgpu::Queue queue_;
  StagingBelt staging_belt_{webgpu::Instance(), webgpu::Device(), 0};
  SurfaceConfig surface_config_;
  webgpu::Buffer viewport_definition_buffer_;
  std::array<std::uint32_t, 2> window_size_{};
  std::array<std::uint32_t, 2> viewport_size_{};
  std::array<std::uint32_t, 2> viewport_origin_{};
  GpuBufferVector empty_buffer_;
  webgpu::Instance instance_;
  WGPULimits limits_{};
  std::optional<webgpu::OffscreenTarget> offscreen_;
  std::shared_ptr<std::atomic<bool>> lost_ = std::make_shared<std::atomic<bool>>(false);
};

// Writes `bytes` into `target` at `offset` (a multiple of 4) through the belt, recorded in
// `encoder`, padded with zero bytes to a multiple of 4: up to three bytes after the data are
// set to zero. Nothing for no bytes.
void upload_padded_buffer(GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                          WGPUBuffer target, std::uint64_t offset,
                          std::span<const std::byte> bytes);

}  // namespace orvel
