/*
 * Brings up the GPU for a window or for an offscreen target, then hands out frames and keeps the
 * viewport buffer in step with the size. Creation runs instance, surface, adapter, device, surface
 * configuration and finally the shared buffers, each step using the handles of those before it.
 * Whether window_surface_ is set picks the path in configure_surface, acquire_frame and present.
 * Small uploads share one staging belt, whose chunks must be finished before the encoder that
 * copies from them is submitted.
 */
#include "gpu/gpu_resources.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/console.h"
#include "gpu/main_gpu_features.h"

namespace orvel {

namespace {

constexpr std::uint64_t kStagingChunkSize = 1024;
constexpr std::uint64_t kMiB = 1024 * 1024;

bool contains(const std::vector<WGPUFeatureName>& set, WGPUFeatureName feature) {
  return std::find(set.begin(), set.end(), feature) != set.end();
}

std::string feature_set_text(const std::vector<WGPUFeatureName>& set) {
  std::string text;
  for (WGPUFeatureName feature : set) {
    if (!text.empty()) text += " | ";
    text += webgpu::feature_name(feature);
  }
  return text;
}

// The buffer is mapped at creation, so the first values go in without an encoder or a submission.
// CopyDst is there for resize, which later overwrites them through the staging belt.
webgpu::Buffer create_viewport_buffer(const webgpu::Device& device, std::uint32_t width,
                                      std::uint32_t height) {
  const std::array<float, 12> values = viewport_definition(width, height);
  webgpu::Buffer buffer = webgpu::create_buffer(device, "gpu::resources::viewport_definition",
                                                WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
                                                sizeof(values), true);
  std::memcpy(webgpu::wgpu().BufferGetMappedRange(buffer.get(), 0, sizeof(values)), values.data(),
              sizeof(values));
  webgpu::wgpu().BufferUnmap(buffer.get());
  return buffer;
}

}  // namespace

// The preference order is the outer loop, so BGRA8Unorm wins even when the surface lists
// RGBA8Unorm first. If neither is offered, the surface's own first format is taken; an empty list
// gives nullopt.
std::optional<WGPUTextureFormat> choose_surface_format(std::span<const WGPUTextureFormat> formats) {
  for (WGPUTextureFormat preferred : {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm}) {
    if (std::find(formats.begin(), formats.end(), preferred) != formats.end()) return preferred;
  }
  if (formats.empty()) return std::nullopt;
  return formats.front();
}

// Combines the request with what the adapter has, so that the device request does not ask for more
// than the adapter supports. The result's nextInChain is null; create_with links the compatibility
// limits to it afterwards.
WGPULimits compute_device_limits(const WGPULimits& requested, const WGPULimits& adapter) {
  WGPULimits limits{};
#define ORVEL_MIN_LIMIT(field) limits.field = std::min(requested.field, adapter.field)
  ORVEL_MIN_LIMIT(maxTextureDimension1D);
  ORVEL_MIN_LIMIT(maxTextureDimension2D);
  ORVEL_MIN_LIMIT(maxTextureDimension3D);
  ORVEL_MIN_LIMIT(maxTextureArrayLayers);
  ORVEL_MIN_LIMIT(maxBindGroups);
  ORVEL_MIN_LIMIT(maxBindGroupsPlusVertexBuffers);
  ORVEL_MIN_LIMIT(maxBindingsPerBindGroup);
  ORVEL_MIN_LIMIT(maxDynamicUniformBuffersPerPipelineLayout);
  ORVEL_MIN_LIMIT(maxDynamicStorageBuffersPerPipelineLayout);
  ORVEL_MIN_LIMIT(maxSampledTexturesPerShaderStage);
  ORVEL_MIN_LIMIT(maxSamplersPerShaderStage);
  ORVEL_MIN_LIMIT(maxStorageBuffersPerShaderStage);
  ORVEL_MIN_LIMIT(maxStorageTexturesPerShaderStage);
  ORVEL_MIN_LIMIT(maxUniformBuffersPerShaderStage);
  ORVEL_MIN_LIMIT(maxUniformBufferBindingSize);
  ORVEL_MIN_LIMIT(maxStorageBufferBindingSize);
  ORVEL_MIN_LIMIT(maxVertexBuffers);
  ORVEL_MIN_LIMIT(maxBufferSize);
  ORVEL_MIN_LIMIT(maxVertexAttributes);
  ORVEL_MIN_LIMIT(maxVertexBufferArrayStride);
  ORVEL_MIN_LIMIT(maxInterStageShaderVariables);
  ORVEL_MIN_LIMIT(maxColorAttachments);
  ORVEL_MIN_LIMIT(maxColorAttachmentBytesPerSample);
  ORVEL_MIN_LIMIT(maxComputeWorkgroupStorageSize);
  ORVEL_MIN_LIMIT(maxComputeInvocationsPerWorkgroup);
  ORVEL_MIN_LIMIT(maxComputeWorkgroupSizeX);
  ORVEL_MIN_LIMIT(maxComputeWorkgroupSizeY);
  ORVEL_MIN_LIMIT(maxComputeWorkgroupSizeZ);
  ORVEL_MIN_LIMIT(maxComputeWorkgroupsPerDimension);
  ORVEL_MIN_LIMIT(maxImmediateSize);
#undef ORVEL_MIN_LIMIT
  // For alignments the larger number is the weaker demand, so the combination is max instead of
  // min: 256 requested on an adapter that manages 64 stays 256.
  limits.minUniformBufferOffsetAlignment =
      std::max(requested.minUniformBufferOffsetAlignment, adapter.minUniformBufferOffsetAlignment);
  limits.minStorageBufferOffsetAlignment =
      std::max(requested.minStorageBufferOffsetAlignment, adapter.minStorageBufferOffsetAlignment);
  // Buffer sizes follow the adapter, not the request, and replace the two minimums taken above.
  // With 256 MiB requested and an adapter offering 2 GiB, allocations may reach 2 GiB. The storage
  // binding limit is also capped by the allocation limit, since a binding cannot be larger than
  // its buffer.
  limits.maxBufferSize = adapter.maxBufferSize;
  limits.maxStorageBufferBindingSize =
      std::min(adapter.maxBufferSize, adapter.maxStorageBufferBindingSize);
  return limits;
}

// Gives width, height and their reciprocals twice, then four zeros: 800 by 400 yields 800, 400,
// 0.00125, 0.0025, the same four again, and zeros. A zero side would divide by zero, so
// create_with raises sizes to at least 1 and resize ignores them. The 48 bytes must keep matching
// the layout the shaders read.
std::array<float, 12> viewport_definition(std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  return {w, h, 1.0f / w, 1.0f / h, w, h, 1.0f / w, 1.0f / h, 0.0f, 0.0f, 0.0f, 0.0f};
}

Result<GpuResources, std::string> GpuResources::create(const GpuWindow& window) {
  return create_with(&window, window.width, window.height);
}

Result<GpuResources, std::string> GpuResources::create_headless(std::uint32_t width,
                                                                std::uint32_t height) {
  return create_with(nullptr, width, height);
}

// A null `window` selects the offscreen path. Each failure returns an Err with a readable text,
// and the partly filled `gpu` is then released by its destructor. main_gpu_features is read here,
// which fixes the process-wide request if nothing has set it yet.
Result<GpuResources, std::string> GpuResources::create_with(const GpuWindow* window,
                                                            std::uint32_t width,
                                                            std::uint32_t height) {
  eprint_line("Initializing GPU with backends: {}", webgpu::preferred_backends_text());
  auto instance = webgpu::create_instance();
  if (!instance) return Err(instance.error());

  GpuResources gpu;
  gpu.instance_ = std::move(instance).value();
  if (window) {
    if (!window->x11_display) return Err(std::string("Failed to get X11 display"));
    if (!window->x11_window) return Err(std::string("Failed to get X11 window"));
    auto surface = webgpu::create_x11_surface(gpu.instance_, window->x11_display, window->x11_window);
    if (!surface) return Err(surface.error());
    gpu.window_surface_ = std::make_unique<WindowSurface>();
    gpu.window_surface_->surface = std::move(surface).value();
  }

  auto adapter = webgpu::request_preferred_adapter(gpu.instance_, nullptr);
  if (!adapter) return Err(fmt::format("Failed to find an appropriate adapter: {}", adapter.error()));
  gpu.adapter_ = std::move(adapter).value();

  const MainGpuFeatures& wanted = main_gpu_features();
  const std::vector<WGPUFeatureName> offered = webgpu::adapter_features(gpu.adapter_);
  const webgpu::LimitsWithCompat adapter_limits = webgpu::adapter_limits(gpu.adapter_);
  const webgpu::AdapterDetails details = webgpu::adapter_details(gpu.adapter_);

  // Missing required features are gathered before failing, so the message names all of them at
  // once.
  std::vector<WGPUFeatureName> missing;
  for (WGPUFeatureName f : wanted.required_features) {
    if (!contains(offered, f)) missing.push_back(f);
  }
  if (!missing.empty()) {
    return Err(fmt::format(
        "Required GPU features not supported.\n\nMissing features: {}\n\nGPU: {} ({})\nDriver: "
        "{}\n\nBackend: {}",
        feature_set_text(missing), details.name, webgpu::adapter_type_name(details.type),
        details.driver, webgpu::backend_name(details.backend)));
  }
  // Required features go in first; a requested one is added only if offered and not already
  // present, so a feature named in both lists appears once. Requested features the adapter lacks
  // are merely printed.
  std::vector<WGPUFeatureName> enabled = wanted.required_features;
  std::vector<WGPUFeatureName> unavailable;
  for (WGPUFeatureName f : wanted.requested_features) {
    if (!contains(offered, f)) {
      unavailable.push_back(f);
    } else if (!contains(enabled, f)) {
      enabled.push_back(f);
    }
  }

  eprint_line("GPU: {} ({})", details.name, webgpu::adapter_type_name(details.type));
  eprint_line("Driver: {}", details.driver);
  eprint_line("Backend: {}", webgpu::backend_name(details.backend));
  if (!enabled.empty()) eprint_line("Enabled features: {}", feature_set_text(enabled));
  if (!unavailable.empty()) {
    eprint_line("Unavailable requested features: {}", feature_set_text(unavailable));
  }

  WGPULimits limits = compute_device_limits(wanted.requested_limits, adapter_limits.limits);
  eprint_line("GPU buffer limits: allocation {} MiB, storage binding {} MiB",
              limits.maxBufferSize / kMiB, limits.maxStorageBufferBindingSize / kMiB);

  // At the Compatibility level storage buffers in the vertex and fragment stages default to 0;
  // the user interface reads its shapes in the vertex stage, so ask for what the adapter has.
  WGPUCompatibilityModeLimits compat = adapter_limits.compat;
  // The record came from an adapter query, so its chain header is rewritten before it is linked
  // into the request. The per-stage counts are then held to the per-stage totals in `limits`: 10
  // in the vertex stage with a total of 8 becomes 8.
  compat.chain = {nullptr, WGPUSType_CompatibilityModeLimits};
  compat.maxStorageBuffersInVertexStage =
      std::min(compat.maxStorageBuffersInVertexStage, limits.maxStorageBuffersPerShaderStage);
  compat.maxStorageBuffersInFragmentStage =
      std::min(compat.maxStorageBuffersInFragmentStage, limits.maxStorageBuffersPerShaderStage);
  compat.maxStorageTexturesInVertexStage =
      std::min(compat.maxStorageTexturesInVertexStage, limits.maxStorageTexturesPerShaderStage);
  compat.maxStorageTexturesInFragmentStage =
      std::min(compat.maxStorageTexturesInFragmentStage, limits.maxStorageTexturesPerShaderStage);
  limits.nextInChain = &compat.chain;

  // The descriptor only points at `enabled`, `limits` and, through the chain, `compat`, so all
  // three must stay alive and unmoved until request_device returns.
  WGPUDeviceDescriptor descriptor{};
  descriptor.label = webgpu::string_view("orvel-gpu::device");
  descriptor.requiredFeatureCount = enabled.size();
  descriptor.requiredFeatures = enabled.data();
  descriptor.requiredLimits = &limits;
  descriptor.deviceLostCallbackInfo = webgpu::logging_lost_callback(gpu.lost_);
  descriptor.uncapturedErrorCallbackInfo = webgpu::logging_error_callback();
  auto device = webgpu::request_device(gpu.instance_, gpu.adapter_, descriptor);
  if (!device) return Err(fmt::format("Failed to create device: {}", device.error()));
  gpu.device_ = std::move(device).value();
  gpu.queue_ = webgpu::Queue(webgpu::wgpu().DeviceGetQueue(gpu.device_.get()));
  // Keeps the limits the device reports, not those asked for. GpuBufferVector sizes its buffers by
  // them, so this must come before empty_buffer_ is made.
  gpu.limits_ = webgpu::device_limits(gpu.device_).limits;

  // A size of 0 becomes 1, because neither a surface nor a texture can have an empty side.
  gpu.surface_config_.width = std::max<std::uint32_t>(width, 1);
  gpu.surface_config_.height = std::max<std::uint32_t>(height, 1);
  if (gpu.window_surface_) {
    auto caps = webgpu::surface_capabilities(gpu.window_surface_->surface, gpu.adapter_);
    if (!caps) return Err(caps.error());
    std::optional<WGPUTextureFormat> format = choose_surface_format(caps->formats);
    if (!format) return Err(std::string("The surface offers no texture format"));
    gpu.surface_config_.format = *format;
    // The interface keeps its picture and copies it into each frame where the surface allows.
    if (caps->usages & WGPUTextureUsage_CopyDst) gpu.surface_config_.usage |= WGPUTextureUsage_CopyDst;
  } else {
    gpu.surface_config_.format = WGPUTextureFormat_RGBA8Unorm;
  }
  // Needs the size, format and usage chosen above. Without a window this creates the offscreen
  // texture that acquire_frame hands out.
  gpu.configure_surface();

  gpu.viewport_definition_buffer_ =
      create_viewport_buffer(gpu.device_, gpu.surface_config_.width, gpu.surface_config_.height);
  gpu.window_size_ = gpu.viewport_size_ = {gpu.surface_config_.width, gpu.surface_config_.height};
  gpu.viewport_origin_ = {0, 0};
  gpu.staging_belt_ = StagingBelt(gpu.instance_, gpu.device_, kStagingChunkSize);
  const std::byte empty_element[4] = {std::byte{0xAE}, std::byte{0xAE}, std::byte{0xAE},
                                      std::byte{0x00}};
  // One four-byte element, usable as either a storage or a uniform binding.
  gpu.empty_buffer_ = GpuBufferVector::with_contents(
      gpu, "gpu::resources::empty_buffer", 4, empty_element,
      WGPUBufferUsage_Storage | WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  return gpu;
}

// The belt and the empty buffer are moved into locals in their own blocks, so they are released at
// that point in the sequence and not after the body ends.
GpuResources::~GpuResources() {
  // Release in declared order, the instance last: pending callbacks end with it.
  window_surface_.reset();
  adapter_.reset();
  device_.reset();
  queue_.reset();
  { StagingBelt dropped = std::move(staging_belt_); }
  viewport_definition_buffer_.reset();
  { GpuBufferVector dropped = std::move(empty_buffer_); }
  offscreen_.reset();
  instance_.reset();
}

// Applies surface_config_; later edits to that record have no effect until this runs again.
// Without a window it replaces the offscreen target with a fresh texture, so frames acquired
// earlier no longer refer to the current one.
void GpuResources::configure_surface() {
  if (!window_surface_) {
    offscreen_ = webgpu::OffscreenTarget::create(device_, surface_config_.width,
                                                 surface_config_.height, surface_config_.format,
                                                 "gpu::resources::offscreen_target");
    return;
  }
  WGPUSurfaceConfiguration config{};
  config.device = device_.get();
  config.format = surface_config_.format;
  config.usage = surface_config_.usage;
  config.width = surface_config_.width;
  config.height = surface_config_.height;
  config.viewFormatCount = surface_config_.view_formats.size();
  config.viewFormats = surface_config_.view_formats.data();
  config.alphaMode = surface_config_.alpha_mode;
  config.presentMode = surface_config_.present_mode;
  // The mutex covers `applied` together with the configure call, so acquire_frame does not read a
  // half-written record.
  std::lock_guard lock(window_surface_->mutex);
  webgpu::wgpu().SurfaceConfigure(window_surface_->surface.get(), &config);
  window_surface_->applied = surface_config_;
}

// Without a window each call gives the same offscreen texture until the next configure_surface.
// With one, nullopt means there is no frame to draw this time, and the reason has been printed.
std::optional<FrameTexture> GpuResources::acquire_frame() {
  FrameTexture frame;
  if (!window_surface_) {
    frame.texture = offscreen_->texture;
    frame.view = offscreen_->view;
    frame.format = offscreen_->format;
    frame.width = offscreen_->width;
    frame.height = offscreen_->height;
    return frame;
  }
  WGPUSurfaceTexture current{};
  webgpu::wgpu().SurfaceGetCurrentTexture(window_surface_->surface.get(), &current);
  // Wrapped before the status is checked, so that a texture delivered with a failing status is
  // still released on the early return.
  frame.texture = webgpu::Texture(current.texture);
  if (current.status != WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal &&
      current.status != WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal) {
    eprint_line("Failed to get surface texture: {}", webgpu::surface_status_name(current.status));
    return std::nullopt;
  }
  {
    // Format and size come from the configuration last applied to the surface, since
    // surface_config_ may already hold newer values.
    std::lock_guard lock(window_surface_->mutex);
    frame.format = window_surface_->applied.format;
    frame.width = window_surface_->applied.width;
    frame.height = window_surface_->applied.height;
  }
  frame.view = webgpu::create_default_view(frame.texture);
  return frame;
}

void GpuResources::present() {
  if (window_surface_) webgpu::wgpu().SurfacePresent(window_surface_->surface.get());
}

Result<std::vector<std::uint8_t>, std::string> GpuResources::read_frame() {
  if (!offscreen_) return Err(std::string("A window surface cannot be read back"));
  return webgpu::read_texture(instance_, device_, queue_, offscreen_->texture.get(),
                              offscreen_->width, offscreen_->height);
}

// A zero side, as a minimised window may report, leaves the old size and surface in place.
// Otherwise the viewport covers the whole window again, with its origin back at 0, 0.
void GpuResources::resize(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return;
  surface_config_.width = width;
  surface_config_.height = height;
  configure_surface();
  webgpu::CommandEncoder encoder =
      webgpu::create_command_encoder(device_, "gpu::resources::viewport_update_encoder");
  const std::array<float, 12> values = viewport_definition(width, height);
  upload_padded_buffer(*this, encoder, viewport_definition_buffer_.get(), 0,
                       std::as_bytes(std::span(values)));
  // WebGPU refuses a submission that uses a mapped buffer, so the belt is closed first. recall is
  // not called here; the closed chunks stay in the belt until its next recall.
  staging_belt_.finish();
  webgpu::submit(queue_, encoder);
  window_size_ = viewport_size_ = {width, height};
  viewport_origin_ = {0, 0};
}

// Buffer copies work in multiples of 4 bytes, so the tail is filled with zeros: 5 bytes become 8,
// the last three zero. Those zeros land in `target` too, so it needs room for them, and up to 3
// bytes after the data are overwritten. `offset` must itself be a multiple of 4, and `target` must
// have CopyDst usage.
void upload_padded_buffer(GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                          WGPUBuffer target, std::uint64_t offset,
                          std::span<const std::byte> bytes) {
  const std::uint64_t n = bytes.size();
  // The belt stops the program on a zero-sized write, so empty input ends here.
  if (n == 0) return;
  const std::uint64_t padded = (n + 3) / 4 * 4;
  std::span<std::byte> view = gpu.staging_belt().write(encoder, target, offset, padded);
  std::memcpy(view.data(), bytes.data(), n);
  std::memset(view.data() + n, 0, padded - n);
}

}  // namespace orvel
