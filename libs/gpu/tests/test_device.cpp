/*
 * Lazily builds one WebGPU device and lends tests a pointer to it. The first test_device() call
 * runs make_device(), which goes from instance to adapter, limits, device and queue, and keeps
 * either the result or the reason it stopped. Later calls reuse that outcome, failure included,
 * until the gtest environment's TearDown clears it.
 */
#include "test_device.h"

#include <cstdlib>
#include <memory>

namespace orvel::webgpu::testing {

std::vector<std::string>& uncaptured_errors() {
  static std::vector<std::string> errors;
  return errors;
}

namespace {

// When device is empty, why_not carries the message from the step that failed.
struct Holder {
  std::optional<TestDevice> device;
  std::string why_not;
};

Holder make_device() {
  Holder holder;
  // Headless runs need EGL without a display; a caller's own choice wins.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto instance = create_instance();
  if (!instance) {
    holder.why_not = instance.error();
    return holder;
  }
  auto adapter = request_preferred_adapter(*instance, nullptr);
  if (!adapter) {
    holder.why_not = adapter.error();
    return holder;
  }
  TestDevice test;
  test.instance = std::move(instance).value();
  test.adapter = std::move(adapter).value();

  LimitsWithCompat available = adapter_limits(test.adapter);
  WGPULimits limits = available.limits;
  // Caps the request without exceeding the adapter: 16384 becomes 8192, while 4096 stays 4096.
  limits.maxTextureDimension2D = std::min<std::uint32_t>(8192, limits.maxTextureDimension2D);
  WGPUCompatibilityModeLimits compat = available.compat;
  // The chain header was copied from the adapter's limits, so it is reset to end the list here.
  compat.chain.next = nullptr;
  compat.chain.sType = WGPUSType_CompatibilityModeLimits;
  compat.maxStorageBuffersInVertexStage =
      std::min(compat.maxStorageBuffersInVertexStage, limits.maxStorageBuffersPerShaderStage);
  compat.maxStorageBuffersInFragmentStage =
      std::min(compat.maxStorageBuffersInFragmentStage, limits.maxStorageBuffersPerShaderStage);
  // limits points at the local compat, so both must stay alive until request_device returns.
  limits.nextInChain = &compat.chain;
  test.requested_max_texture_2d = limits.maxTextureDimension2D;
  test.requested_vertex_storage_buffers = compat.maxStorageBuffersInVertexStage;

  WGPUDeviceDescriptor descriptor{};
  descriptor.label = string_view("webgpu::tests::device");
  descriptor.requiredLimits = &limits;
  descriptor.deviceLostCallbackInfo = logging_lost_callback(nullptr);
  // A lambda without captures converts to the C callback pointer, hence the process-wide list;
  // each message is copied into its own string.
  descriptor.uncapturedErrorCallbackInfo.callback = [](const WGPUDevice*, WGPUErrorType,
                                                       WGPUStringView message, void*, void*) {
    uncaptured_errors().emplace_back(to_string_view(message));
  };
  auto device = request_device(test.instance, test.adapter, descriptor);
  if (!device) {
    holder.why_not = "device request failed: " + device.error();
    return holder;
  }
  test.device = std::move(device).value();
  test.queue = Queue(wgpu().DeviceGetQueue(test.device.get()));
  holder.device = std::move(test);
  return holder;
}

// Held by pointer so that TearDown can destroy it early; a later test_device() call would build a
// new one.
std::unique_ptr<Holder>& holder() {
  static std::unique_ptr<Holder> instance;
  return instance;
}

class TestDeviceEnvironment : public ::testing::Environment {
 public:
  // Death tests start a fresh process: the device's threads make forking unsafe, and the
  // library is loaded once per process.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Releases the device before static destruction tears the process down.
  void TearDown() override { holder().reset(); }
};

// Registers during static initialisation, before tests run; gtest owns and deletes the
// environment.
[[maybe_unused]] ::testing::Environment* const test_device_environment =
    ::testing::AddGlobalTestEnvironment(new TestDeviceEnvironment);

}  // namespace

const TestDevice* test_device(std::string* why_not) {
  if (!holder()) holder() = std::make_unique<Holder>(make_device());
  if (!holder()->device) {
    if (why_not) *why_not = holder()->why_not;
    return nullptr;
  }
  // The pointer is borrowed and dangles once TearDown resets the holder.
  return &*holder()->device;
}

}  // namespace orvel::webgpu::testing
