#pragma once

// What a GPU test does when it cannot get a device: under CI (the CI variable set to
// anything but "", "0" or "false") it fails with the reason, so a run cannot pass by
// skipping every GPU test; elsewhere it skips, saying why.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace orvel::webgpu::testing {

inline bool gpu_required() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  const std::string_view value(ci);
  return !value.empty() && value != "0" && value != "false";
}

// True for the errors that mean this machine has no device to test on (no WebGPU library,
// no adapter), as opposed to a device that was found and then failed.
inline bool is_no_device_error(std::string_view error) {
  return error.starts_with("Failed to load the WebGPU library") ||
         error.starts_with("Failed to find an appropriate adapter");
}

}  // namespace orvel::webgpu::testing

#define ORVEL_GPU_UNAVAILABLE(reason)                                           \
  do {                                                                          \
    if (::orvel::webgpu::testing::gpu_required()) {                             \
      GTEST_FAIL() << "No GPU device, and CI requires one: " << (reason);       \
    }                                                                           \
    GTEST_SKIP() << "No GPU device (the test needs one; skipped): " << (reason); \
  } while (false)
