#pragma once

// Orvel's seam to the WebGPU library: loading, instance, adapter and device requests that block
// until granted, window surfaces from native handles, offscreen targets and read-back.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "webgpu/api.h"
#include "webgpu/handles.h"
#include "webgpu/procs.h"

namespace orvel::webgpu {

// Views of the library's strings; a null view or WGPU_STRLEN length is handled.
std::string_view to_string_view(WGPUStringView view);
inline WGPUStringView string_view(std::string_view text) { return {text.data(), text.size()}; }

// Readable names for console lines ("OpenGLES", "Cpu", "float32-filterable", "Outdated").
std::string_view backend_name(WGPUBackendType backend);
std::string_view adapter_type_name(WGPUAdapterType type);
std::string feature_name(WGPUFeatureName feature);
std::string_view surface_status_name(WGPUSurfaceGetCurrentTextureStatus status);
std::string_view error_type_name(WGPUErrorType type);

// A WebGPU instance able to wait on futures with a timeout. Loads the library first.
Result<Instance, std::string> create_instance();

// Waits (blocking the thread) until the future completes.
void wait(const Instance& instance, WGPUFuture future);

// Requests an adapter and waits for it. The error text carries the library's message.
Result<Adapter, std::string> request_adapter(const Instance& instance,
                                             const WGPURequestAdapterOptions& options);

// The adapter Orvel runs on: the default backend at the Core feature level (Vulkan or Metal on
// real machines), else OpenGLES at the Compatibility level. High-performance preference, no
// forced fallback. `compatible_surface` may be null.
Result<Adapter, std::string> request_preferred_adapter(const Instance& instance,
                                                       WGPUSurface compatible_surface);
// The backends request_preferred_adapter tries, for the start-up line.
std::string_view preferred_backends_text();

// Requests a device and waits for it. `descriptor` callbacks are used as given.
Result<Device, std::string> request_device(const Instance& instance, const Adapter& adapter,
                                           const WGPUDeviceDescriptor& descriptor);

// Device callbacks that log on standard error. The lost callback sets the flag when the
// device is lost by anything other than its own release; it owns a reference to the flag.
WGPUUncapturedErrorCallbackInfo logging_error_callback();
WGPUDeviceLostCallbackInfo logging_lost_callback(std::shared_ptr<std::atomic<bool>> lost_flag);

struct AdapterDetails {
  std::string name;         // the device name, else its description
  std::string driver;       // the driver description
  WGPUBackendType backend = WGPUBackendType_Undefined;
  WGPUAdapterType type = WGPUAdapterType_Unknown;
  WGPUFeatureLevel feature_level = WGPUFeatureLevel_Undefined;
};
AdapterDetails adapter_details(const Adapter& adapter);
std::vector<WGPUFeatureName> adapter_features(const Adapter& adapter);

// Limits with the Compatibility-level storage counts of the vertex and fragment stages.
struct LimitsWithCompat {
  WGPULimits limits{};
  WGPUCompatibilityModeLimits compat{};
};
LimitsWithCompat adapter_limits(const Adapter& adapter);
LimitsWithCompat device_limits(const Device& device);

// A window surface from X11 handles: `display` is the Xlib Display*, `window` the X11 Window.
Result<Surface, std::string> create_x11_surface(const Instance& instance, void* display,
                                                std::uint64_t window);

struct SurfaceCapabilities {
  WGPUTextureUsage usages = 0;
  std::vector<WGPUTextureFormat> formats;
  std::vector<WGPUPresentMode> present_modes;
  std::vector<WGPUCompositeAlphaMode> alpha_modes;
};
Result<SurfaceCapabilities, std::string> surface_capabilities(const Surface& surface,
                                                              const Adapter& adapter);

// A colour texture to render into without a window, readable afterwards.
struct OffscreenTarget {
  Texture texture;
  TextureView view;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Usage: render attachment, copy source and texture binding. Sizes of 0 become 1.
  static OffscreenTarget create(const Device& device, std::uint32_t width, std::uint32_t height,
                                WGPUTextureFormat format, std::string_view label);
};

// Creation helpers that fill the descriptor's commonly unused fields.
Buffer create_buffer(const Device& device, std::string_view label, WGPUBufferUsage usage,
                     std::uint64_t size, bool mapped_at_creation = false);
ShaderModule create_wgsl_module(const Device& device, std::string_view label, std::string_view wgsl);
CommandEncoder create_command_encoder(const Device& device, std::string_view label);
// A single-sampled 2D texture with one mip level.
Texture create_texture_2d(const Device& device, std::string_view label, WGPUTextureFormat format,
                          WGPUTextureUsage usage, std::uint32_t width, std::uint32_t height);
TextureView create_default_view(const Texture& texture);
// Bind group and pipeline layouts from their entries.
BindGroupLayout create_bind_group_layout(const Device& device, std::string_view label,
                                         std::span<const WGPUBindGroupLayoutEntry> entries);
inline BindGroupLayout create_bind_group_layout(const Device& device, std::string_view label,
                                                std::initializer_list<WGPUBindGroupLayoutEntry> entries) {
  return create_bind_group_layout(device, label, std::span(entries.begin(), entries.size()));
}
PipelineLayout create_pipeline_layout(const Device& device, std::string_view label,
                                      std::span<const WGPUBindGroupLayout> groups);
inline PipelineLayout create_pipeline_layout(const Device& device, std::string_view label,
                                             std::initializer_list<WGPUBindGroupLayout> groups) {
  return create_pipeline_layout(device, label, std::span(groups.begin(), groups.size()));
}
// A layout entry for a buffer binding.
WGPUBindGroupLayoutEntry buffer_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                             WGPUBufferBindingType type);
// A bind group of `layout` from its entries; the entry makers bind a whole buffer, a view or a
// sampler.
BindGroup create_bind_group(const Device& device, const BindGroupLayout& layout,
                            std::span<const WGPUBindGroupEntry> entries, std::string_view label);
inline BindGroup create_bind_group(const Device& device, const BindGroupLayout& layout,
                                   std::initializer_list<WGPUBindGroupEntry> entries, std::string_view label) {
  return create_bind_group(device, layout, std::span(entries.begin(), entries.size()), label);
}
WGPUBindGroupEntry bind_buffer(std::uint32_t binding, const Buffer& buffer);
WGPUBindGroupEntry bind_view(std::uint32_t binding, const TextureView& view);
WGPUBindGroupEntry bind_sampler(std::uint32_t binding, const Sampler& sampler);
// Finishes the encoder and submits its commands.
void submit(const Queue& queue, const CommandEncoder& encoder);

// Maps the first `size` bytes of a MapRead buffer and waits: its bytes, valid until the caller
// unmaps the buffer, or the error.
Result<const std::uint8_t*, std::string> map_for_reading(const Instance& instance, const Buffer& buffer,
                                                         std::uint64_t size);

// Copies `size` bytes of `source` at `offset` (multiples of 4) back to the CPU and waits.
Result<std::vector<std::uint8_t>, std::string> read_buffer(const Instance& instance,
                                                           const Device& device, const Queue& queue,
                                                           WGPUBuffer source, std::uint64_t offset,
                                                           std::uint64_t size);
// Reads a 2D texture back as tightly packed rows, top row first, and waits.
Result<std::vector<std::uint8_t>, std::string> read_texture(const Instance& instance,
                                                            const Device& device,
                                                            const Queue& queue, WGPUTexture texture,
                                                            std::uint32_t width,
                                                            std::uint32_t height,
                                                            std::uint32_t bytes_per_texel = 4);

// Runs `work` inside a validation error scope and returns the first error it raised, if any.
template <class F>
std::optional<std::string> capture_validation_error(const Instance& instance, const Device& device,
                                                    F&& work);
std::optional<std::string> pop_error_scope(const Instance& instance, const Device& device);

template <class F>
std::optional<std::string> capture_validation_error(const Instance& instance, const Device& device,
                                                    F&& work) {
  wgpu().DevicePushErrorScope(device.get(), WGPUErrorFilter_Validation);
  work();
  return pop_error_scope(instance, device);
}

}  // namespace orvel::webgpu
