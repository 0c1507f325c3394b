#pragma once

#include <vector>

#include "webgpu/api.h"

namespace orvel {

// What the device is asked for: set once at start-up, before the platform exists.
struct MainGpuFeatures {
  WGPULimits requested_limits{};
  std::vector<WGPUFeatureName> required_features;
  std::vector<WGPUFeatureName> requested_features;
};

// WebGPU's default value for every limit of the limits record.
WGPULimits default_gpu_limits();

// The start-up request: default limits, nothing required, float32-filterable requested.
MainGpuFeatures startup_gpu_features();

// Fills the process-wide cell; a second call stops the program with
// "GPU Features already initialized".
void set_main_gpu_features(MainGpuFeatures features);

// The process-wide request. When nothing has set it, fills it now with the default limits and
// empty feature sets. Main thread.
const MainGpuFeatures& main_gpu_features();

}  // namespace orvel
