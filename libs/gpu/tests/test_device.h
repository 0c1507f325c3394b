#pragma once

// One WebGPU device per test process, created on first use. Tests call
// ORVEL_REQUIRE_TEST_DEVICE(), which fails (under CI) or skips with the reason when there is no
// device.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gpu_unavailable.h"
#include "webgpu/webgpu.h"

namespace orvel::webgpu::testing {

struct TestDevice {
  Instance instance;
  Adapter adapter;
  Device device;
  Queue queue;
  // Limits asked for at creation, to compare with what the device reports.
  std::uint32_t requested_max_texture_2d = 0;
  std::uint32_t requested_vertex_storage_buffers = 0;
};

// Uncaptured errors seen by the device's callback, in order.
std::vector<std::string>& uncaptured_errors();

// The process's device, or the reason there is none (no adapter found).
const TestDevice* test_device(std::string* why_not);

}  // namespace orvel::webgpu::testing

#define ORVEL_REQUIRE_TEST_DEVICE(name)                                        \
  std::string name##_why;                                                      \
  const ::orvel::webgpu::testing::TestDevice* name##_ptr =                     \
      ::orvel::webgpu::testing::test_device(&name##_why);                      \
  if (!name##_ptr) ORVEL_GPU_UNAVAILABLE(name##_why);                           \
  const ::orvel::webgpu::testing::TestDevice& name = *name##_ptr
