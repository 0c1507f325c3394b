#pragma once

// One headless GpuResources per test process on the OpenGLES fallback (EGL surfaceless), made
// on first use. ORVEL_REQUIRE_GPU fails (under CI) or skips with the reason when there is none.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "../../libs/gpu/tests/gpu_unavailable.h"
#include "gpu/gpu_resources.h"

namespace orvel::testing {

GpuResources* test_gpu(std::string* why_not);

// Sets the start-up feature request once in this process (float32-filterable requested).
void use_startup_gpu_features();

// Reads `size` bytes of a buffer that has storage or uniform usage but maybe no copy-source
// usage, through a compute shader that copies it into a readable buffer.
std::vector<std::uint8_t> read_bound_buffer(GpuResources& gpu, WGPUBuffer buffer,
                                            WGPUBufferBindingType type, std::uint64_t size);

// Submits `encoder` after finishing the belt, and reads `size` bytes of a copy-source buffer.
std::vector<std::uint8_t> submit_and_read(GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                                          WGPUBuffer buffer, std::uint64_t size);

}  // namespace orvel::testing

#define ORVEL_REQUIRE_GPU(name)                                                        \
  std::string name##_why;                                                              \
  ::orvel::GpuResources* name##_ptr = ::orvel::testing::test_gpu(&name##_why);         \
  if (!name##_ptr) ORVEL_GPU_UNAVAILABLE(name##_why);                                  \
  ::orvel::GpuResources& name = *name##_ptr
