/*
 * Holds the device that the GPU tests share, or the reason there is none, and brings GPU bytes
 * back to the CPU for assertions. The first test_gpu call sets the environment and the feature
 * request, then creates the device; later calls return the stored outcome. read_bound_buffer
 * records a compute copy into a buffer of its own and passes it to submit_and_read, which finishes
 * the shared staging belt before submitting. The test environment drops the device once the tests
 * have run.
 */
#include "gpu_fixture.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "gpu/main_gpu_features.h"

namespace orvel::testing {

namespace {

// An existing holder with no gpu means that creation failed; why_not then carries the reason.
struct Holder {
  std::optional<GpuResources> gpu;
  std::string why_not;
};

std::unique_ptr<Holder>& holder() {
  static std::unique_ptr<Holder> instance;
  return instance;
}

class GpuTestEnvironment : public ::testing::Environment {
 public:
  // Death tests start a fresh process: the device's threads make forking unsafe, and the
  // process-wide feature request must start empty there.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Releases the device before static destruction tears the process down.
  void TearDown() override { holder().reset(); }
};

// Registration happens during static initialisation, ahead of the test run. GoogleTest takes
// ownership of the environment, so it is not deleted here.
[[maybe_unused]] ::testing::Environment* const gpu_test_environment =
    ::testing::AddGlobalTestEnvironment(new GpuTestEnvironment);

}  // namespace

// A second set_main_gpu_features call stops the process, so the static initialiser makes repeated
// calls harmless, both from test_gpu and from tests that build their own device.
void use_startup_gpu_features() {
  static const bool once = [] {
    set_main_gpu_features(startup_gpu_features());
    return true;
  }();
  (void)once;
}

GpuResources* test_gpu(std::string* why_not) {
  if (!holder()) {
    // The holder is stored before creation is tried, so a failure is remembered and not retried by
    // each test.
    holder() = std::make_unique<Holder>();
    // The final 0 keeps a value already set in the environment. This and the feature request must
    // come before the device is created.
    setenv("EGL_PLATFORM", "surfaceless", 0);
    use_startup_gpu_features();
    auto gpu = GpuResources::create_headless(64, 32);
    if (gpu) {
      holder()->gpu.emplace(std::move(gpu).value());
    } else {
      holder()->why_not = gpu.error();
    }
  }
  if (!holder()->gpu) {
    if (why_not) *why_not = holder()->why_not;
    return nullptr;
  }
  return &*holder()->gpu;
}

std::vector<std::uint8_t> submit_and_read(GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                                          WGPUBuffer buffer, std::uint64_t size) {
  // Finishing comes first because WebGPU refuses a submission that uses a buffer which is still
  // mapped, and the belt's chunks are mapped while they are being filled.
  gpu.staging_belt().finish();
  webgpu::submit(gpu.queue(), encoder);
  auto bytes = webgpu::read_buffer(gpu.instance(), gpu.device(), gpu.queue(), buffer, 0, size);
  EXPECT_TRUE(bytes) << bytes.error();
  // A failed read is recorded as a test failure and yields an empty vector.
  return bytes ? std::move(bytes).value() : std::vector<std::uint8_t>();
}

// A uniform array needs a fixed length and a 16-byte stride, so uniform data is declared as vec4s
// and word i is read as source[i / 4][i % 4]; word 5 is source[1][1]. Storage data is read as a
// plain run of words. The size should be a multiple of 4, since the copy works in whole words.
std::vector<std::uint8_t> read_bound_buffer(GpuResources& gpu, WGPUBuffer buffer,
                                            WGPUBufferBindingType type, std::uint64_t size) {
  const std::uint64_t words = size / 4;
  const std::string declaration =
      type == WGPUBufferBindingType_Uniform
          ? "@group(0) @binding(0) var<uniform> source: array<vec4<u32>, " +
                std::to_string((words + 3) / 4) + ">;\n"
          : "@group(0) @binding(0) var<storage, read> source: array<u32>;\n";
  const std::string read =
      type == WGPUBufferBindingType_Uniform ? "source[i / 4u][i % 4u]" : "source[i]";
  const std::string wgsl = declaration +
                           "@group(0) @binding(1) var<storage, read_write> copy_out: array<u32>;\n"
                           "@compute @workgroup_size(1)\n"
                           "fn main() {\n"
                           "  for (var i = 0u; i < " + std::to_string(words) + "u; i++) {\n"
                           "    copy_out[i] = " + read + ";\n"
                           "  }\n"
                           "}\n";
  const webgpu::Device& device = gpu.device();
  webgpu::ShaderModule module = webgpu::create_wgsl_module(device, "read_bound_buffer", wgsl);
  WGPUComputePipelineDescriptor descriptor{};
  descriptor.compute.module = module.get();
  descriptor.compute.entryPoint = webgpu::string_view("main");
  webgpu::ComputePipeline pipeline(webgpu::wgpu().DeviceCreateComputePipeline(device.get(), &descriptor));
  // The layout is derived from the shader, which uses both bindings, so the two entries below must
  // match its binding numbers.
  webgpu::BindGroupLayout layout(webgpu::wgpu().ComputePipelineGetBindGroupLayout(pipeline.get(), 0));
  webgpu::Buffer target = webgpu::create_buffer(
      device, "read_bound_buffer::target", WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, size);
  WGPUBindGroupEntry entries[2] = {};
  entries[0].binding = 0;
  entries[0].buffer = buffer;
  // The uniform binding must cover whole vec4s: 20 bytes are 5 words, which take 2 vec4s or 32
  // bytes, and the source buffer must be at least that large.
  entries[0].size = type == WGPUBufferBindingType_Uniform ? (words + 3) / 4 * 16 : size;
  entries[1].binding = 1;
  entries[1].buffer = target.get();
  entries[1].size = size;
  WGPUBindGroupDescriptor group_descriptor{};
  group_descriptor.layout = layout.get();
  group_descriptor.entryCount = 2;
  group_descriptor.entries = entries;
  webgpu::BindGroup group(webgpu::wgpu().DeviceCreateBindGroup(device.get(), &group_descriptor));
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(device, "read_bound_buffer");
  webgpu::ComputePassEncoder pass(
      webgpu::wgpu().CommandEncoderBeginComputePass(encoder.get(), nullptr));
  webgpu::wgpu().ComputePassEncoderSetPipeline(pass.get(), pipeline.get());
  webgpu::wgpu().ComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
  webgpu::wgpu().ComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
  webgpu::wgpu().ComputePassEncoderEnd(pass.get());
  return submit_and_read(gpu, encoder, target.get(), size);
}

}  // namespace orvel::testing
