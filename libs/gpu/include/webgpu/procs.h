/*
 * Keeps one macro list as the single source for the WebGPU function table, so an entry point's
 * name, result type and parameters are written once and the struct's members are generated from
 * them. Control starts at load_webgpu, whose Result carries either a pointer to the table or an
 * error text; after a success, callers reach the same entry points through wgpu() and call its
 * members as function pointers. That order matters to the handle types too: copying or destroying
 * a non-empty Handle goes through wgpu(), while an empty one never touches the table. Both
 * accessors hand the table out as const, so callers can't reassign an entry.
 */
#pragma once

#include <string>

#include "base/result.h"
#include "webgpu/api.h"

namespace orvel::webgpu {

// Every WebGPU entry point Orvel calls, as (name without the "wgpu" prefix, result, arguments).
#define ORVEL_WEBGPU_PROCS(X)                                                                      \
  X(CreateInstance, WGPUInstance, (const WGPUInstanceDescriptor*))                                 \
  X(GetInstanceCapabilities, WGPUStatus, (WGPUInstanceCapabilities*))                              \
  X(InstanceAddRef, void, (WGPUInstance))                                                          \
  X(InstanceRelease, void, (WGPUInstance))                                                         \
  X(InstanceCreateSurface, WGPUSurface, (WGPUInstance, const WGPUSurfaceDescriptor*))              \
  X(InstanceRequestAdapter, WGPUFuture,                                                            \
    (WGPUInstance, const WGPURequestAdapterOptions*, WGPURequestAdapterCallbackInfo))              \
  X(InstanceWaitAny, WGPUWaitStatus, (WGPUInstance, size_t, WGPUFutureWaitInfo*, uint64_t))        \
  X(InstanceProcessEvents, void, (WGPUInstance))                                                   \
  X(AdapterAddRef, void, (WGPUAdapter))                                                            \
  X(AdapterRelease, void, (WGPUAdapter))                                                           \
  X(AdapterGetLimits, WGPUStatus, (WGPUAdapter, WGPULimits*))                                      \
  X(AdapterGetFeatures, void, (WGPUAdapter, WGPUSupportedFeatures*))                               \
  X(AdapterHasFeature, WGPUBool, (WGPUAdapter, WGPUFeatureName))                                   \
  X(AdapterGetInfo, WGPUStatus, (WGPUAdapter, WGPUAdapterInfo*))                                   \
  X(AdapterRequestDevice, WGPUFuture,                                                              \
    (WGPUAdapter, const WGPUDeviceDescriptor*, WGPURequestDeviceCallbackInfo))                     \
  X(AdapterInfoFreeMembers, void, (WGPUAdapterInfo))                                               \
  X(SupportedFeaturesFreeMembers, void, (WGPUSupportedFeatures))                                   \
  X(DeviceAddRef, void, (WGPUDevice))                                                              \
  X(DeviceRelease, void, (WGPUDevice))                                                             \
  X(DeviceGetLimits, WGPUStatus, (WGPUDevice, WGPULimits*))                                        \
  X(DeviceGetFeatures, void, (WGPUDevice, WGPUSupportedFeatures*))                                 \
  X(DeviceHasFeature, WGPUBool, (WGPUDevice, WGPUFeatureName))                                     \
  X(DeviceGetQueue, WGPUQueue, (WGPUDevice))                                                       \
  X(DeviceCreateBuffer, WGPUBuffer, (WGPUDevice, const WGPUBufferDescriptor*))                     \
  X(DeviceCreateTexture, WGPUTexture, (WGPUDevice, const WGPUTextureDescriptor*))                  \
  X(DeviceCreateSampler, WGPUSampler, (WGPUDevice, const WGPUSamplerDescriptor*))                  \
  X(DeviceCreateShaderModule, WGPUShaderModule, (WGPUDevice, const WGPUShaderModuleDescriptor*))   \
  X(DeviceCreateBindGroupLayout, WGPUBindGroupLayout,                                              \
    (WGPUDevice, const WGPUBindGroupLayoutDescriptor*))                                            \
  X(DeviceCreateBindGroup, WGPUBindGroup, (WGPUDevice, const WGPUBindGroupDescriptor*))            \
  X(DeviceCreatePipelineLayout, WGPUPipelineLayout,                                                \
    (WGPUDevice, const WGPUPipelineLayoutDescriptor*))                                             \
  X(DeviceCreateRenderPipeline, WGPURenderPipeline,                                                \
    (WGPUDevice, const WGPURenderPipelineDescriptor*))                                             \
  X(DeviceCreateComputePipeline, WGPUComputePipeline,                                              \
    (WGPUDevice, const WGPUComputePipelineDescriptor*))                                            \
  X(DeviceCreateCommandEncoder, WGPUCommandEncoder,                                                \
    (WGPUDevice, const WGPUCommandEncoderDescriptor*))                                             \
  X(DevicePushErrorScope, void, (WGPUDevice, WGPUErrorFilter))                                     \
  X(DeviceForceLoss, void, (WGPUDevice, WGPUDeviceLostReason, WGPUStringView))                     \
  X(DevicePopErrorScope, WGPUFuture, (WGPUDevice, WGPUPopErrorScopeCallbackInfo))                  \
  X(QueueAddRef, void, (WGPUQueue))                                                                \
  X(QueueRelease, void, (WGPUQueue))                                                               \
  X(QueueSubmit, void, (WGPUQueue, size_t, const WGPUCommandBuffer*))                              \
  X(QueueWriteBuffer, void, (WGPUQueue, WGPUBuffer, uint64_t, const void*, size_t))                \
  X(QueueWriteTexture, void,                                                                       \
    (WGPUQueue, const WGPUTexelCopyTextureInfo*, const void*, size_t,                              \
     const WGPUTexelCopyBufferLayout*, const WGPUExtent3D*))                                       \
  X(BufferAddRef, void, (WGPUBuffer))                                                              \
  X(BufferRelease, void, (WGPUBuffer))                                                             \
  X(BufferMapAsync, WGPUFuture, (WGPUBuffer, WGPUMapMode, size_t, size_t, WGPUBufferMapCallbackInfo)) \
  X(BufferGetMappedRange, void*, (WGPUBuffer, size_t, size_t))                                     \
  X(BufferGetConstMappedRange, const void*, (WGPUBuffer, size_t, size_t))                          \
  X(BufferUnmap, void, (WGPUBuffer))                                                               \
  X(BufferGetSize, uint64_t, (WGPUBuffer))                                                         \
  X(BufferGetUsage, WGPUBufferUsage, (WGPUBuffer))                                                 \
  X(BufferGetMapState, WGPUBufferMapState, (WGPUBuffer))                                           \
  X(BufferDestroy, void, (WGPUBuffer))                                                             \
  X(TextureAddRef, void, (WGPUTexture))                                                            \
  X(TextureRelease, void, (WGPUTexture))                                                           \
  X(TextureCreateView, WGPUTextureView, (WGPUTexture, const WGPUTextureViewDescriptor*))           \
  X(TextureGetWidth, uint32_t, (WGPUTexture))                                                      \
  X(TextureGetHeight, uint32_t, (WGPUTexture))                                                     \
  X(TextureGetDepthOrArrayLayers, uint32_t, (WGPUTexture))                                         \
  X(TextureGetMipLevelCount, uint32_t, (WGPUTexture))                                              \
  X(TextureGetSampleCount, uint32_t, (WGPUTexture))                                                \
  X(TextureGetFormat, WGPUTextureFormat, (WGPUTexture))                                            \
  X(TextureGetDimension, WGPUTextureDimension, (WGPUTexture))                                      \
  X(TextureGetUsage, WGPUTextureUsage, (WGPUTexture))                                              \
  X(TextureDestroy, void, (WGPUTexture))                                                           \
  X(TextureViewAddRef, void, (WGPUTextureView))                                                    \
  X(TextureViewRelease, void, (WGPUTextureView))                                                   \
  X(SamplerAddRef, void, (WGPUSampler))                                                            \
  X(SamplerRelease, void, (WGPUSampler))                                                           \
  X(ShaderModuleAddRef, void, (WGPUShaderModule))                                                  \
  X(ShaderModuleRelease, void, (WGPUShaderModule))                                                 \
  X(BindGroupLayoutAddRef, void, (WGPUBindGroupLayout))                                            \
  X(BindGroupLayoutRelease, void, (WGPUBindGroupLayout))                                           \
  X(BindGroupAddRef, void, (WGPUBindGroup))                                                        \
  X(BindGroupRelease, void, (WGPUBindGroup))                                                       \
  X(PipelineLayoutAddRef, void, (WGPUPipelineLayout))                                              \
  X(PipelineLayoutRelease, void, (WGPUPipelineLayout))                                             \
  X(RenderPipelineAddRef, void, (WGPURenderPipeline))                                              \
  X(RenderPipelineRelease, void, (WGPURenderPipeline))                                             \
  X(RenderPipelineGetBindGroupLayout, WGPUBindGroupLayout, (WGPURenderPipeline, uint32_t))         \
  X(ComputePipelineAddRef, void, (WGPUComputePipeline))                                            \
  X(ComputePipelineRelease, void, (WGPUComputePipeline))                                           \
  X(ComputePipelineGetBindGroupLayout, WGPUBindGroupLayout, (WGPUComputePipeline, uint32_t))       \
  X(CommandEncoderAddRef, void, (WGPUCommandEncoder))                                              \
  X(CommandEncoderRelease, void, (WGPUCommandEncoder))                                             \
  X(CommandEncoderBeginRenderPass, WGPURenderPassEncoder,                                          \
    (WGPUCommandEncoder, const WGPURenderPassDescriptor*))                                         \
  X(CommandEncoderBeginComputePass, WGPUComputePassEncoder,                                        \
    (WGPUCommandEncoder, const WGPUComputePassDescriptor*))                                        \
  X(CommandEncoderCopyBufferToBuffer, void,                                                        \
    (WGPUCommandEncoder, WGPUBuffer, uint64_t, WGPUBuffer, uint64_t, uint64_t))                    \
  X(CommandEncoderCopyBufferToTexture, void,                                                       \
    (WGPUCommandEncoder, const WGPUTexelCopyBufferInfo*, const WGPUTexelCopyTextureInfo*,          \
     const WGPUExtent3D*))                                                                         \
  X(CommandEncoderCopyTextureToBuffer, void,                                                       \
    (WGPUCommandEncoder, const WGPUTexelCopyTextureInfo*, const WGPUTexelCopyBufferInfo*,          \
     const WGPUExtent3D*))                                                                         \
  X(CommandEncoderCopyTextureToTexture, void,                                                      \
    (WGPUCommandEncoder, const WGPUTexelCopyTextureInfo*, const WGPUTexelCopyTextureInfo*,         \
     const WGPUExtent3D*))                                                                         \
  X(CommandEncoderClearBuffer, void, (WGPUCommandEncoder, WGPUBuffer, uint64_t, uint64_t))         \
  X(CommandEncoderFinish, WGPUCommandBuffer,                                                       \
    (WGPUCommandEncoder, const WGPUCommandBufferDescriptor*))                                      \
  X(CommandBufferAddRef, void, (WGPUCommandBuffer))                                                \
  X(CommandBufferRelease, void, (WGPUCommandBuffer))                                               \
  X(RenderPassEncoderAddRef, void, (WGPURenderPassEncoder))                                        \
  X(RenderPassEncoderRelease, void, (WGPURenderPassEncoder))                                       \
  X(RenderPassEncoderSetPipeline, void, (WGPURenderPassEncoder, WGPURenderPipeline))               \
  X(RenderPassEncoderSetBindGroup, void,                                                           \
    (WGPURenderPassEncoder, uint32_t, WGPUBindGroup, size_t, const uint32_t*))                     \
  X(RenderPassEncoderDraw, void, (WGPURenderPassEncoder, uint32_t, uint32_t, uint32_t, uint32_t))  \
  X(RenderPassEncoderSetVertexBuffer, void,                                                        \
    (WGPURenderPassEncoder, uint32_t, WGPUBuffer, uint64_t, uint64_t))                             \
  X(RenderPassEncoderSetViewport, void,                                                            \
    (WGPURenderPassEncoder, float, float, float, float, float, float))                             \
  X(RenderPassEncoderSetScissorRect, void,                                                         \
    (WGPURenderPassEncoder, uint32_t, uint32_t, uint32_t, uint32_t))                               \
  X(RenderPassEncoderEnd, void, (WGPURenderPassEncoder))                                           \
  X(ComputePassEncoderAddRef, void, (WGPUComputePassEncoder))                                      \
  X(ComputePassEncoderRelease, void, (WGPUComputePassEncoder))                                     \
  X(ComputePassEncoderSetPipeline, void, (WGPUComputePassEncoder, WGPUComputePipeline))            \
  X(ComputePassEncoderSetBindGroup, void,                                                          \
    (WGPUComputePassEncoder, uint32_t, WGPUBindGroup, size_t, const uint32_t*))                    \
  X(ComputePassEncoderDispatchWorkgroups, void, (WGPUComputePassEncoder, uint32_t, uint32_t, uint32_t)) \
  X(ComputePassEncoderEnd, void, (WGPUComputePassEncoder))                                         \
  X(SurfaceAddRef, void, (WGPUSurface))                                                            \
  X(SurfaceRelease, void, (WGPUSurface))                                                           \
  X(SurfaceGetCapabilities, WGPUStatus, (WGPUSurface, WGPUAdapter, WGPUSurfaceCapabilities*))      \
  X(SurfaceCapabilitiesFreeMembers, void, (WGPUSurfaceCapabilities))                               \
  X(SurfaceConfigure, void, (WGPUSurface, const WGPUSurfaceConfiguration*))                        \
  X(SurfaceUnconfigure, void, (WGPUSurface))                                                       \
  X(SurfaceGetCurrentTexture, void, (WGPUSurface, WGPUSurfaceTexture*))                            \
  X(SurfacePresent, WGPUStatus, (WGPUSurface))

// The loaded library's entry points. Members are named without the "wgpu" prefix.
struct Procs {
// Turns one list entry into a function pointer member: X(QueueRelease, void, (WGPUQueue)) becomes
// void(*QueueRelease) (WGPUQueue) = nullptr. The argument list keeps its own parentheses in the
// list because the preprocessor splits macro arguments at bare commas; without them, an entry with
// two parameters would count as four macro arguments and fail to compile. The result is pasted in
// front of (*name), so it has to be a type that can stand wholly to the left, as const void* does.
// The null initializer gives a default-constructed table defined values, but calling a member that
// is still null is undefined behaviour.
#define ORVEL_WEBGPU_DECLARE(name, result, args) result(*name) args = nullptr;
  // Expands to one member per entry, in list order; no semicolon follows because each expansion
  // ends with its own. A new entry in the list therefore becomes a member here with no other edit
  // to the struct. The handle aliases depend on these names: the one for Queue takes
  // &Procs::QueueAddRef and &Procs::QueueRelease as template arguments, so a handle type needs
  // both entries in the list, each callable with just the raw handle. Dropping or renaming one of
  // the pair breaks the build at the alias. Member pointers are used there because the functions'
  // addresses are known only at run time, while a member's place in the struct is a compile-time
  // constant.
  ORVEL_WEBGPU_PROCS(ORVEL_WEBGPU_DECLARE)
#undef ORVEL_WEBGPU_DECLARE
};

// Path of the library: ORVEL_WEBGPU_LIBRARY when set and not empty, else the installed default.
std::string webgpu_library_path();

// Loads the WebGPU library once per process (later calls return the first outcome). The error
// names the path and what failed: the library could not be opened or lacks an entry point.
// Thread-safe.
Result<const Procs*, std::string> load_webgpu();

// The loaded entry points; stops the program when load_webgpu has not succeeded.
const Procs& wgpu();

}  // namespace orvel::webgpu
