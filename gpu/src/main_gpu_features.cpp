/*
 * Holds the process-wide GPU request in a cell that can be filled once, either by the start-up
 * code or by the first read. One mutex guards both ways in. Since a read fills an empty cell, the
 * setter has to run before the first main_gpu_features call, or it stops the program.
 */
#include "gpu/main_gpu_features.h"

#include <mutex>

#include "base/set_once.h"

namespace orvel {

namespace {
// A function-local static is built on first use, so it does not depend on the order in which other
// globals are initialised.
SetOnce<MainGpuFeatures>& cell() {
  static SetOnce<MainGpuFeatures> features;
  return features;
}
std::mutex& fill_mutex() {
  static std::mutex mutex;
  return mutex;
}
constexpr const char* kAlreadySet = "GPU Features already initialized";
}  // namespace

WGPULimits default_gpu_limits() {
  WGPULimits limits{};
  limits.maxTextureDimension1D = 8192;
  limits.maxTextureDimension2D = 8192;
  limits.maxTextureDimension3D = 2048;
  limits.maxTextureArrayLayers = 256;
  limits.maxBindGroups = 4;
  limits.maxBindGroupsPlusVertexBuffers = 24;
  limits.maxBindingsPerBindGroup = 1000;
  limits.maxDynamicUniformBuffersPerPipelineLayout = 8;
  limits.maxDynamicStorageBuffersPerPipelineLayout = 4;
  limits.maxSampledTexturesPerShaderStage = 16;
  limits.maxSamplersPerShaderStage = 16;
  limits.maxStorageBuffersPerShaderStage = 8;
  limits.maxStorageTexturesPerShaderStage = 4;
  limits.maxUniformBuffersPerShaderStage = 12;
  limits.maxUniformBufferBindingSize = 65536;
  // 128 MiB per storage binding; maxBufferSize below is twice that, 256 MiB.
  limits.maxStorageBufferBindingSize = 134217728;
  limits.minUniformBufferOffsetAlignment = 256;
  limits.minStorageBufferOffsetAlignment = 256;
  limits.maxVertexBuffers = 8;
  limits.maxBufferSize = 268435456;
  limits.maxVertexAttributes = 16;
  limits.maxVertexBufferArrayStride = 2048;
  limits.maxInterStageShaderVariables = 16;
  limits.maxColorAttachments = 8;
  limits.maxColorAttachmentBytesPerSample = 32;
  limits.maxComputeWorkgroupStorageSize = 16384;
  limits.maxComputeInvocationsPerWorkgroup = 256;
  limits.maxComputeWorkgroupSizeX = 256;
  limits.maxComputeWorkgroupSizeY = 256;
  limits.maxComputeWorkgroupSizeZ = 64;
  limits.maxComputeWorkgroupsPerDimension = 65535;
  limits.maxImmediateSize = 0;
  return limits;
}

// required_features stays empty, so an adapter without float32-filterable is still accepted.
MainGpuFeatures startup_gpu_features() {
  MainGpuFeatures features;
  features.requested_limits = default_gpu_limits();
  features.requested_features = {WGPUFeatureName_Float32Filterable};
  return features;
}

void set_main_gpu_features(MainGpuFeatures features) {
  std::lock_guard lock(fill_mutex());
  cell().set(std::move(features), kAlreadySet);
}

const MainGpuFeatures& main_gpu_features() {
  // Checking and filling happen under one lock, so two first readers cannot both fill the cell. It
  // is filled directly because set_main_gpu_features would lock the same non-recursive mutex
  // again. The returned reference outlives the lock, as the cell is static.
  std::lock_guard lock(fill_mutex());
  if (!cell().is_set()) {
    MainGpuFeatures defaults;
    defaults.requested_limits = default_gpu_limits();
    cell().set(std::move(defaults), kAlreadySet);
  }
  return cell().get(kAlreadySet);
}

}  // namespace orvel
