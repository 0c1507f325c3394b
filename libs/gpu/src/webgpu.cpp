/*
 * Turns the callback style of WebGPU into plain blocking calls: a request passes a reply struct on
 * the stack as userdata, `wait` runs until its future completes, and the reply then becomes the
 * return value. The usual order is `create_instance`, `request_preferred_adapter`, then
 * `request_device` with the two logging callbacks in its descriptor. `create_instance` comes first
 * because it reports a failed library load as an error value, where a direct `wgpu()` call treats
 * it as fatal. Read-back goes through a staging buffer: copy, `submit`, map, copy out, unmap.
 */
#include "webgpu/webgpu.h"

#include <cstring>

#include <fmt/format.h>

#include "base/console.h"
#include "base/fatal.h"

namespace orvel::webgpu {

std::string_view to_string_view(WGPUStringView view) {
  // Tested before the length, because building a string_view from a null pointer is undefined.
  if (!view.data) return {};
  // WGPU_STRLEN marks zero-terminated text, so the length is measured here instead of being taken
  // from the view.
  if (view.length == WGPU_STRLEN) return std::string_view(view.data);
  return std::string_view(view.data, view.length);
}

std::string_view backend_name(WGPUBackendType backend) {
  switch (backend) {
    case WGPUBackendType_Null: return "Null";
    // `request_preferred_adapter` passes Undefined to leave the choice to the library, hence
    // "default" in its error text. Values with no case of their own read "Undefined".
    case WGPUBackendType_Undefined: return "default";
    case WGPUBackendType_WebGPU: return "WebGPU";
    case WGPUBackendType_D3D11: return "D3D11";
    case WGPUBackendType_D3D12: return "D3D12";
    case WGPUBackendType_Metal: return "Metal";
    case WGPUBackendType_Vulkan: return "Vulkan";
    case WGPUBackendType_OpenGL: return "OpenGL";
    case WGPUBackendType_OpenGLES: return "OpenGLES";
    default: return "Undefined";
  }
}

std::string_view adapter_type_name(WGPUAdapterType type) {
  switch (type) {
    case WGPUAdapterType_DiscreteGPU: return "DiscreteGpu";
    case WGPUAdapterType_IntegratedGPU: return "IntegratedGpu";
    case WGPUAdapterType_CPU: return "Cpu";
    default: return "Unknown";
  }
}

// The enum's numeric value is the index into the table, so the order of the names matters and a
// new one must sit at its own value. 13 gives "float32-filterable"; 0 and anything from 19 up give
// "feature-0", "feature-19" and so on.
std::string feature_name(WGPUFeatureName feature) {
  static constexpr std::string_view kNames[] = {
      "",
      "depth-clip-control",
      "depth32float-stencil8",
      "timestamp-query",
      "texture-compression-bc",
      "texture-compression-bc-sliced-3d",
      "texture-compression-etc2",
      "texture-compression-astc",
      "texture-compression-astc-sliced-3d",
      "indirect-first-instance",
      "shader-f16",
      "rg11b10ufloat-renderable",
      "bgra8unorm-storage",
      "float32-filterable",
      "float32-blendable",
      "clip-distances",
      "dual-source-blending",
      "subgroups",
      "core-features-and-limits",
  };
  const auto index = static_cast<std::uint32_t>(feature);
  if (index > 0 && index < std::size(kNames)) return std::string(kNames[index]);
  return "feature-" + std::to_string(index);
}

std::string_view surface_status_name(WGPUSurfaceGetCurrentTextureStatus status) {
  switch (status) {
    case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal: return "SuccessOptimal";
    case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal: return "SuccessSuboptimal";
    case WGPUSurfaceGetCurrentTextureStatus_Timeout: return "Timeout";
    case WGPUSurfaceGetCurrentTextureStatus_Outdated: return "Outdated";
    case WGPUSurfaceGetCurrentTextureStatus_Lost: return "Lost";
    case WGPUSurfaceGetCurrentTextureStatus_Error: return "Error";
    default: return "Unknown";
  }
}

std::string_view error_type_name(WGPUErrorType type) {
  switch (type) {
    case WGPUErrorType_NoError: return "NoError";
    case WGPUErrorType_Validation: return "Validation";
    case WGPUErrorType_OutOfMemory: return "OutOfMemory";
    case WGPUErrorType_Internal: return "Internal";
    default: return "Unknown";
  }
}

Result<Instance, std::string> create_instance() {
  auto loaded = load_webgpu();
  // Returning here keeps the `wgpu()` call below from ending in `fatal` when the library did not
  // load.
  if (!loaded) return Err(loaded.error());
  WGPUInstanceDescriptor descriptor{};
  // `wait` passes a non-zero timeout to InstanceWaitAny, which an instance accepts only with this
  // capability enabled.
  descriptor.capabilities.timedWaitAnyEnable = 1;
  Instance instance(wgpu().CreateInstance(&descriptor));
  if (!instance) return Err(std::string("Failed to create the WebGPU instance"));
  return instance;
}

// The requests here use WaitAnyOnly callbacks, which run inside InstanceWaitAny on the calling
// thread. Once this returns, the callback has filled its reply, which is why the replies can live
// on the caller's stack. A timeout just starts another round.
void wait(const Instance& instance, WGPUFuture future) {
  WGPUFutureWaitInfo info{future, 0};
  while (!info.completed) {
    const WGPUWaitStatus status = wgpu().InstanceWaitAny(instance.get(), 1, &info, UINT64_MAX);
    // Anything but success or a timeout would make this loop spin forever.
    if (status != WGPUWaitStatus_Success && status != WGPUWaitStatus_TimedOut) {
      fatal("Waiting for a GPU request failed");
    }
  }
}

namespace {

// Starts out as an error with no adapter, so a reply that was not filled in reads as a failure.
struct AdapterReply {
  WGPURequestAdapterStatus status = WGPURequestAdapterStatus_Error;
  WGPUAdapter adapter = nullptr;
  std::string message;
};

struct DeviceReply {
  WGPURequestDeviceStatus status = WGPURequestDeviceStatus_Error;
  WGPUDevice device = nullptr;
  std::string message;
};

}  // namespace

Result<Adapter, std::string> request_adapter(const Instance& instance,
                                             const WGPURequestAdapterOptions& options) {
  AdapterReply reply;
  WGPURequestAdapterCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPURequestAdapterStatus status, WGPUAdapter adapter,
                         WGPUStringView message, void* userdata, void*) {
    auto* out = static_cast<AdapterReply*>(userdata);
    out->status = status;
    out->adapter = adapter;
    // Copied because the message belongs to the library and is valid only during the callback.
    out->message = std::string(to_string_view(message));
  };
  callback.userdata1 = &reply;
  wait(instance, wgpu().InstanceRequestAdapter(instance.get(), &options, callback));
  Adapter adapter(reply.adapter);
  // A success status with a null handle also counts as a failure. An empty message is replaced, so
  // the error text is not blank.
  if (reply.status != WGPURequestAdapterStatus_Success || !adapter) {
    return Err(reply.message.empty() ? std::string("no adapter") : reply.message);
  }
  return adapter;
}

// Tries the attempts in order and returns the first adapter whose backend is not Null. Each
// rejected attempt adds its reason, so a full failure reads like "default at Core: no adapter;
// OpenGLES at Compatibility: only the Null backend".
Result<Adapter, std::string> request_preferred_adapter(const Instance& instance,
                                                       WGPUSurface compatible_surface) {
  struct Attempt {
    WGPUBackendType backend;
    WGPUFeatureLevel level;
  };
  static constexpr Attempt kAttempts[] = {
      {WGPUBackendType_Undefined, WGPUFeatureLevel_Core},
      {WGPUBackendType_OpenGLES, WGPUFeatureLevel_Compatibility},
  };
  std::string errors;
  for (const Attempt& attempt : kAttempts) {
    WGPURequestAdapterOptions options{};
    options.featureLevel = attempt.level;
    options.powerPreference = WGPUPowerPreference_HighPerformance;
    options.backendType = attempt.backend;
    // A non-null surface limits the search to adapters that can present to it; null sets no such
    // limit.
    options.compatibleSurface = compatible_surface;
    auto adapter = request_adapter(instance, options);
    std::string error;
    if (!adapter) {
      error = adapter.error();
    } else if (adapter_details(*adapter).backend == WGPUBackendType_Null) {
      // The library's stand-in that draws nothing: never a choice for Orvel.
      error = "only the Null backend";
    } else {
      return std::move(adapter).value();
    }
    if (!errors.empty()) errors += "; ";
    errors += fmt::format("{} at {}: {}", backend_name(attempt.backend),
                          attempt.level == WGPUFeatureLevel_Core ? "Core" : "Compatibility", error);
  }
  return Err(errors);
}

// Fixed text, not derived from `kAttempts`: a change to the attempts must be repeated here.
std::string_view preferred_backends_text() {
  return "primary (Vulkan, Metal, DirectX 12) at Core, then OpenGLES at Compatibility";
}

// Follows the same reply pattern as `request_adapter`. The descriptor, with its label, limits,
// features and callbacks, is passed on untouched and needs to stay alive only for this call.
Result<Device, std::string> request_device(const Instance& instance, const Adapter& adapter,
                                           const WGPUDeviceDescriptor& descriptor) {
  DeviceReply reply;
  WGPURequestDeviceCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message,
                         void* userdata, void*) {
    auto* out = static_cast<DeviceReply*>(userdata);
    out->status = status;
    out->device = device;
    out->message = std::string(to_string_view(message));
  };
  callback.userdata1 = &reply;
  wait(instance, wgpu().AdapterRequestDevice(adapter.get(), &descriptor, callback));
  Device device(reply.device);
  if (reply.status != WGPURequestDeviceStatus_Success || !device) {
    return Err(reply.message.empty() ? std::string("no device") : reply.message);
  }
  return device;
}

// The lambda captures nothing and uses no userdata, so the returned info has no lifetime to manage
// and can serve several devices.
WGPUUncapturedErrorCallbackInfo logging_error_callback() {
  WGPUUncapturedErrorCallbackInfo info{};
  info.callback = [](const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void*, void*) {
    eprint_line("GPU error ({}): {}", error_type_name(type), to_string_view(message));
  };
  return info;
}

// The returned info carries a heap-allocated shared_ptr as raw userdata, and the callback deletes
// it. Use each info for one device request only: a second device would delete the same pointer
// again.
WGPUDeviceLostCallbackInfo logging_lost_callback(std::shared_ptr<std::atomic<bool>> lost_flag) {
  WGPUDeviceLostCallbackInfo info{};
  // Spontaneous callbacks may arrive on another thread and outside `wait`, which is why the flag
  // is atomic.
  info.mode = WGPUCallbackMode_AllowSpontaneous;
  // The library calls this exactly once per device, so it frees the flag reference.
  info.callback = [](const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message,
                     void* userdata, void*) {
    // Takes ownership before the reason is looked at, so the early return below frees the
    // reference too.
    auto flag = std::unique_ptr<std::shared_ptr<std::atomic<bool>>>(
        static_cast<std::shared_ptr<std::atomic<bool>>*>(userdata));
    // Its own release, the instance's, or a failed request (reported by the request itself).
    if (reason == WGPUDeviceLostReason_Destroyed ||
        reason == WGPUDeviceLostReason_CallbackCancelled ||
        reason == WGPUDeviceLostReason_FailedCreation) {
      return;
    }
    // A null flag is allowed; the loss is then only logged.
    if (*flag) (*flag)->store(true);
    eprint_line("GPU device lost: {}", to_string_view(message));
  };
  info.userdata1 = new std::shared_ptr<std::atomic<bool>>(std::move(lost_flag));
  return info;
}

AdapterDetails adapter_details(const Adapter& adapter) {
  AdapterDetails details;
  WGPUAdapterInfo info{};
  // If the info can't be read, the name and driver stay empty and the backend and type keep their
  // defaults. The feature level below is filled in either way.
  if (wgpu().AdapterGetInfo(adapter.get(), &info) == WGPUStatus_Success) {
    // The views point into memory that AdapterInfoFreeMembers releases, so the strings are copied
    // first.
    details.name = std::string(to_string_view(info.device));
    details.driver = std::string(to_string_view(info.description));
    if (details.name.empty()) details.name = details.driver;
    details.backend = info.backendType;
    details.type = info.adapterType;
    wgpu().AdapterInfoFreeMembers(info);
  }
  // Derived from what the adapter supports, not from the level that was requested: an adapter
  // asked for at Compatibility still reports Core if it has this feature.
  details.feature_level =
      wgpu().AdapterHasFeature(adapter.get(), WGPUFeatureName_CoreFeaturesAndLimits)
          ? WGPUFeatureLevel_Core
          : WGPUFeatureLevel_Compatibility;
  return details;
}

std::vector<WGPUFeatureName> adapter_features(const Adapter& adapter) {
  WGPUSupportedFeatures supported{};
  wgpu().AdapterGetFeatures(adapter.get(), &supported);
  // Copied before the free below, which releases the library's array. A count of 0 gives an empty
  // vector.
  std::vector<WGPUFeatureName> features(supported.features,
                                        supported.features + supported.featureCount);
  wgpu().SupportedFeaturesFreeMembers(supported);
  return features;
}

namespace {
// Links `compat` behind `limits` so that one query fills both. The pointer refers to the inside of
// `out` itself, so it is good only while that object stays where it is.
void chain_compat(LimitsWithCompat& out) {
  out.compat.chain.sType = WGPUSType_CompatibilityModeLimits;
  out.limits.nextInChain = &out.compat.chain;
}
}  // namespace

LimitsWithCompat adapter_limits(const Adapter& adapter) {
  LimitsWithCompat out;
  chain_compat(out);
  wgpu().AdapterGetLimits(adapter.get(), &out.limits);
  // Unlinked before returning: a copy of the struct would otherwise point at the `compat` of this
  // local, which is gone after the return.
  out.limits.nextInChain = nullptr;
  return out;
}

// Reports what the device was granted, which can be lower than what `adapter_limits` reports for
// its adapter.
LimitsWithCompat device_limits(const Device& device) {
  LimitsWithCompat out;
  chain_compat(out);
  wgpu().DeviceGetLimits(device.get(), &out.limits);
  out.limits.nextInChain = nullptr;
  return out;
}

Result<Surface, std::string> create_x11_surface(const Instance& instance, void* display,
                                                std::uint64_t window) {
  WGPUSurfaceSourceXlibWindow source{};
  // The sType tells the library which struct hangs on the chain, and so which window system the
  // surface is for. Both structs are read during the call, so locals are enough.
  source.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
  source.display = display;
  source.window = window;
  WGPUSurfaceDescriptor descriptor{};
  descriptor.nextInChain = &source.chain;
  Surface surface(wgpu().InstanceCreateSurface(instance.get(), &descriptor));
  if (!surface) return Err(std::string("Failed to create a surface for the X11 window"));
  return surface;
}

Result<SurfaceCapabilities, std::string> surface_capabilities(const Surface& surface,
                                                              const Adapter& adapter) {
  WGPUSurfaceCapabilities raw{};
  if (wgpu().SurfaceGetCapabilities(surface.get(), adapter.get(), &raw) != WGPUStatus_Success) {
    return Err(std::string("Failed to read the surface capabilities"));
  }
  SurfaceCapabilities caps;
  caps.usages = raw.usages;
  // The three arrays belong to the library until SurfaceCapabilitiesFreeMembers, so they are
  // copied out before it runs.
  caps.formats.assign(raw.formats, raw.formats + raw.formatCount);
  caps.present_modes.assign(raw.presentModes, raw.presentModes + raw.presentModeCount);
  caps.alpha_modes.assign(raw.alphaModes, raw.alphaModes + raw.alphaModeCount);
  wgpu().SurfaceCapabilitiesFreeMembers(raw);
  return caps;
}

OffscreenTarget OffscreenTarget::create(const Device& device, std::uint32_t width,
                                        std::uint32_t height, WGPUTextureFormat format,
                                        std::string_view label) {
  OffscreenTarget target;
  // WebGPU rejects textures with a zero dimension, and a minimised window can report one. A
  // request for 0 x 600 makes a 1 x 600 target, and the stored size is the corrected one, so use
  // these fields and not the requested size for read-back.
  target.width = width ? width : 1;
  target.height = height ? height : 1;
  target.format = format;
  // The usage also includes copy destination, so the target can be filled by a copy as well as by
  // rendering.
  target.texture = create_texture_2d(
      device, label, format,
      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
          WGPUTextureUsage_TextureBinding,
      target.width, target.height);
  target.view = create_default_view(target.texture);
  return target;
}

// The size goes through unchanged: unlike `OffscreenTarget::create`, this does not raise a 0 to 1.
Texture create_texture_2d(const Device& device, std::string_view label, WGPUTextureFormat format,
                          WGPUTextureUsage usage, std::uint32_t width, std::uint32_t height) {
  WGPUTextureDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.usage = usage;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {width, height, 1};
  descriptor.format = format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  return Texture(wgpu().DeviceCreateTexture(device.get(), &descriptor));
}

// WebGPU requires a size that is a multiple of 4 when `mapped_at_creation` is set, and the buffer
// must be unmapped before submitted commands may use it.
Buffer create_buffer(const Device& device, std::string_view label, WGPUBufferUsage usage,
                     std::uint64_t size, bool mapped_at_creation) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.usage = usage;
  descriptor.size = size;
  descriptor.mappedAtCreation = mapped_at_creation ? 1 : 0;
  return Buffer(wgpu().DeviceCreateBuffer(device.get(), &descriptor));
}

// The source travels as a chained struct with an explicit length, so `wgsl` needs no terminating
// zero. Errors in the shader text are not returned here; they are raised as validation errors,
// which `capture_validation_error` can collect around this call.
ShaderModule create_wgsl_module(const Device& device, std::string_view label,
                                std::string_view wgsl) {
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = string_view(wgsl);
  WGPUShaderModuleDescriptor descriptor{};
  descriptor.nextInChain = &source.chain;
  descriptor.label = string_view(label);
  return ShaderModule(wgpu().DeviceCreateShaderModule(device.get(), &descriptor));
}

CommandEncoder create_command_encoder(const Device& device, std::string_view label) {
  WGPUCommandEncoderDescriptor descriptor{};
  descriptor.label = string_view(label);
  return CommandEncoder(wgpu().DeviceCreateCommandEncoder(device.get(), &descriptor));
}

TextureView create_default_view(const Texture& texture) {
  // An empty texture gives an empty view, so a failed creation can be passed straight in. The null
  // descriptor below asks for the default view of the whole texture.
  if (!texture) return TextureView();
  return TextureView(wgpu().TextureCreateView(texture.get(), nullptr));
}

// The span is only borrowed for the call, so the temporary list of the initializer_list overload
// is long enough lived.
BindGroupLayout create_bind_group_layout(const Device& device, std::string_view label,
                                         std::span<const WGPUBindGroupLayoutEntry> entries) {
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.entryCount = entries.size();
  descriptor.entries = entries.data();
  return BindGroupLayout(wgpu().DeviceCreateBindGroupLayout(device.get(), &descriptor));
}

// Position decides the group number: `groups[0]` serves @group(0) in the shader, `groups[1]`
// serves @group(1).
PipelineLayout create_pipeline_layout(const Device& device, std::string_view label,
                                      std::span<const WGPUBindGroupLayout> groups) {
  WGPUPipelineLayoutDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.bindGroupLayoutCount = groups.size();
  descriptor.bindGroupLayouts = groups.data();
  return PipelineLayout(wgpu().DeviceCreatePipelineLayout(device.get(), &descriptor));
}

// Entries are matched to the layout by their `binding` number, not by their order. Each binding in
// the layout needs one entry of the matching kind.
BindGroup create_bind_group(const Device& device, const BindGroupLayout& layout,
                            std::span<const WGPUBindGroupEntry> entries, std::string_view label) {
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.layout = layout.get();
  descriptor.entryCount = entries.size();
  descriptor.entries = entries.data();
  return BindGroup(wgpu().DeviceCreateBindGroup(device.get(), &descriptor));
}

WGPUBindGroupEntry bind_buffer(std::uint32_t binding, const Buffer& buffer) {
  WGPUBindGroupEntry entry{};
  entry.binding = binding;
  entry.buffer = buffer.get();
  // The zeroed entry leaves the offset at 0, so WGPU_WHOLE_SIZE covers the entire buffer. Left at
  // 0, the size would ask for an empty range.
  entry.size = WGPU_WHOLE_SIZE;
  return entry;
}

// An entry names a single resource; the buffer and sampler stay null from the zeroed struct.
WGPUBindGroupEntry bind_view(std::uint32_t binding, const TextureView& view) {
  WGPUBindGroupEntry entry{};
  entry.binding = binding;
  entry.textureView = view.get();
  return entry;
}

WGPUBindGroupEntry bind_sampler(std::uint32_t binding, const Sampler& sampler) {
  WGPUBindGroupEntry entry{};
  entry.binding = binding;
  entry.sampler = sampler.get();
  return entry;
}

// The zeroed struct leaves dynamic offsets off and the minimum binding size at 0, so WebGPU checks
// the bound size against the shader when drawing or dispatching instead of when the bind group is
// made.
WGPUBindGroupLayoutEntry buffer_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                             WGPUBufferBindingType type) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = visibility;
  entry.buffer.type = type;
  return entry;
}

// Finishing ends the encoder, so nothing more can be recorded into it. The call returns without
// waiting for the GPU; a caller that needs the results waits through `map_for_reading`.
void submit(const Queue& queue, const CommandEncoder& encoder) {
  CommandBuffer commands(wgpu().CommandEncoderFinish(encoder.get(), nullptr));
  WGPUCommandBuffer raw = commands.get();
  wgpu().QueueSubmit(queue.get(), 1, &raw);
}

// The map completes only after earlier submitted work on the buffer is done, so a copy submitted
// just before is visible in the bytes. WebGPU wants `size` to be a multiple of 4.
Result<const std::uint8_t*, std::string> map_for_reading(const Instance& instance, const Buffer& buffer,
                                                         std::uint64_t size) {
  struct MapReply {
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
    std::string message;
  } reply;
  WGPUBufferMapCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPUMapAsyncStatus status, WGPUStringView message, void* userdata,
                         void*) {
    auto* out = static_cast<MapReply*>(userdata);
    out->status = status;
    out->message = std::string(to_string_view(message));
  };
  callback.userdata1 = &reply;
  wait(instance, wgpu().BufferMapAsync(buffer.get(), WGPUMapMode_Read, 0, size, callback));
  if (reply.status != WGPUMapAsyncStatus_Success) {
    return Err("Failed to map the read-back buffer: " + reply.message);
  }
  const auto* data = static_cast<const std::uint8_t*>(wgpu().BufferGetConstMappedRange(buffer.get(), 0, size));
  if (!data) {
    // The map itself succeeded, so it is undone here. The caller therefore unmaps only after a
    // successful result.
    wgpu().BufferUnmap(buffer.get());
    return Err(std::string("Failed to map the read-back buffer: no mapped range"));
  }
  return data;
}

namespace {

Result<std::vector<std::uint8_t>, std::string> map_and_copy(const Instance& instance,
                                                            const Buffer& staging,
                                                            std::uint64_t size) {
  auto data = map_for_reading(instance, staging, size);
  if (!data) return Err(data.error());
  // The mapped pointer dies with the unmap, so the bytes are copied out first.
  std::vector<std::uint8_t> bytes(*data, *data + size);
  wgpu().BufferUnmap(staging.get());
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>, std::string> read_buffer(const Instance& instance,
                                                           const Device& device, const Queue& queue,
                                                           WGPUBuffer source, std::uint64_t offset,
                                                           std::uint64_t size) {
  // WebGPU lets a MapRead buffer combine only with copy destination, so `source` can't be mapped
  // directly in general. It is copied to this staging buffer instead and needs the copy source
  // usage itself.
  Buffer staging = create_buffer(device, "webgpu::read_buffer",
                                 WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, size);
  CommandEncoder encoder = create_command_encoder(device, "webgpu::read_buffer");
  wgpu().CommandEncoderCopyBufferToBuffer(encoder.get(), source, offset, staging.get(), 0, size);
  submit(queue, encoder);
  return map_and_copy(instance, staging, size);
}

// The texture needs the copy source usage, and `bytes_per_texel` must match its format. The zeroed
// `from` selects mip level 0 and origin 0.
Result<std::vector<std::uint8_t>, std::string> read_texture(const Instance& instance,
                                                            const Device& device,
                                                            const Queue& queue, WGPUTexture texture,
                                                            std::uint32_t width,
                                                            std::uint32_t height,
                                                            std::uint32_t bytes_per_texel) {
  const std::uint32_t row = width * bytes_per_texel;
  // A texture-to-buffer copy needs rows that start at multiples of 256 bytes. A width of 100 at 4
  // bytes gives a row of 400, padded to 655 / 256 * 256 = 512; a row of exactly 256 stays 256.
  const std::uint32_t padded_row = (row + 255) / 256 * 256;
  // Widened before the multiplication, so a large texture does not wrap at 32 bits.
  const std::uint64_t size = std::uint64_t{padded_row} * height;
  Buffer staging = create_buffer(device, "webgpu::read_texture",
                                 WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, size);
  CommandEncoder encoder = create_command_encoder(device, "webgpu::read_texture");
  WGPUTexelCopyTextureInfo from{};
  from.texture = texture;
  from.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo to{};
  to.layout.bytesPerRow = padded_row;
  to.layout.rowsPerImage = height;
  to.buffer = staging.get();
  WGPUExtent3D extent{width, height, 1};
  wgpu().CommandEncoderCopyTextureToBuffer(encoder.get(), &from, &to, &extent);
  submit(queue, encoder);
  auto padded = map_and_copy(instance, staging, size);
  if (!padded) return Err(padded.error());
  std::vector<std::uint8_t> pixels(std::size_t{row} * height);
  // Drops the padding row by row. With rows of 400 padded to 512, row 2 is read from byte 1024 and
  // written to byte 800.
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + std::size_t{y} * row, padded->data() + std::size_t{y} * padded_row,
                row);
  }
  return pixels;
}

// Pops the innermost scope, so each call needs its own earlier push, as `capture_validation_error`
// makes.
std::optional<std::string> pop_error_scope(const Instance& instance, const Device& device) {
  struct PopReply {
    WGPUErrorType type = WGPUErrorType_NoError;
    std::string message;
  } reply;
  WGPUPopErrorScopeCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPUPopErrorScopeStatus, WGPUErrorType type, WGPUStringView message,
                         void* userdata, void*) {
    auto* out = static_cast<PopReply*>(userdata);
    out->type = type;
    out->message = std::string(to_string_view(message));
  };
  callback.userdata1 = &reply;
  wait(instance, wgpu().DevicePopErrorScope(device.get(), callback));
  if (reply.type == WGPUErrorType_NoError) return std::nullopt;
  // An error without a message is reported by its type name, such as "Validation", so a caught
  // error does not come back as blank text.
  return reply.message.empty() ? std::string(error_type_name(reply.type)) : reply.message;
}

}  // namespace orvel::webgpu
