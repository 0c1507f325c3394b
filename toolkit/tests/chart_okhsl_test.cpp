#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../gpu/tests/gpu_fixture.h"
#include "mathlib/color.h"
#include "shaders/shaders.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

struct Probe {
  float h, s, l;
};

// Hues around the circle (each gamut edge: red, green and blue lead in turn), saturations
// below and above the 0.8 knee, lightness near black, the middle and near white.
constexpr Probe kProbes[] = {
    {0.0f, 1.0f, 0.5f},   {0.08f, 0.9f, 0.65f}, {0.17f, 0.5f, 0.3f},  {0.25f, 1.0f, 0.8f},
    {0.33f, 0.79f, 0.5f}, {0.41f, 0.95f, 0.2f}, {0.5f, 0.3f, 0.9f},   {0.58f, 1.0f, 0.45f},
    {0.66f, 0.85f, 0.6f}, {0.75f, 1.0f, 0.05f}, {0.83f, 0.6f, 0.97f}, {0.92f, 0.99f, 0.55f},
};
constexpr std::size_t kCount = std::size(kProbes);

// The chart shaders' colour maths, run on the device for every probe: the Okhsl colour and
// the chroma where the probe's lightness leaves the gamut along its hue.
std::vector<float> run_on_device(GpuResources& gpu) {
  std::string wgsl = shaders::chart(shaders::ChartText::HslSquare);
  wgsl += "\nconst PROBES = array<vec3<f32>, " + std::to_string(kCount) + ">(";
  for (const Probe& p : kProbes)
    wgsl += "vec3<f32>(" + std::to_string(p.h) + ", " + std::to_string(p.s) + ", " + std::to_string(p.l) + "),";
  wgsl += R"();
@group(2) @binding(0) var<storage, read_write> probe_out: array<vec4<f32>>;
@compute @workgroup_size(1)
fn probe_okhsl(@builtin(global_invocation_id) id: vec3<u32>) {
  let p = PROBES[id.x];
  let a = cos(2.0 * PI * p.x);
  let b = sin(2.0 * PI * p.x);
  let L = toe_inv(p.z);
  probe_out[id.x] = vec4<f32>(okhsl_to_rgb(p.x, p.y, p.z), gamut_intersection(a, b, L, 1.0, L, find_cusp(a, b)));
}
)";
  const webgpu::Device& device = gpu.device();
  webgpu::ShaderModule module = webgpu::create_wgsl_module(device, "probe_okhsl", wgsl);
  WGPUComputePipelineDescriptor descriptor{};
  descriptor.compute.module = module.get();
  descriptor.compute.entryPoint = webgpu::string_view("probe_okhsl");
  webgpu::ComputePipeline pipeline(webgpu::wgpu().DeviceCreateComputePipeline(device.get(), &descriptor));
  webgpu::BindGroupLayout layout(webgpu::wgpu().ComputePipelineGetBindGroupLayout(pipeline.get(), 2));
  const std::uint64_t size = kCount * 4 * sizeof(float);
  webgpu::Buffer out =
      webgpu::create_buffer(device, "probe_okhsl::out", WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, size);
  webgpu::BindGroup group = webgpu::create_bind_group(device, layout, {webgpu::bind_buffer(0, out)}, "probe_okhsl");
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(device, "probe_okhsl");
  {
    webgpu::ComputePassEncoder pass(webgpu::wgpu().CommandEncoderBeginComputePass(encoder.get(), nullptr));
    webgpu::wgpu().ComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    webgpu::wgpu().ComputePassEncoderSetBindGroup(pass.get(), 2, group.get(), 0, nullptr);
    webgpu::wgpu().ComputePassEncoderDispatchWorkgroups(pass.get(), kCount, 1, 1);
    webgpu::wgpu().ComputePassEncoderEnd(pass.get());
  }
  const std::vector<std::uint8_t> bytes = testing::submit_and_read(gpu, encoder, out.get(), size);
  std::vector<float> values(kCount * 4);
  if (bytes.size() == size) std::memcpy(values.data(), bytes.data(), size);
  return values;
}

// The charts draw with a WGSL copy of the Okhsl maths that the colour picker computes in C++:
// both must give the same colours, or the chart shows colours the picker never picks.
TEST(ChartOkhsl, TheShaderMathsMatchThePickersOnAProbeTable) {
  ORVEL_REQUIRE_GPU(gpu);
  const std::vector<float> device = run_on_device(gpu);
  for (std::size_t i = 0; i < kCount; ++i) {
    const Probe& p = kProbes[i];
    const Rgba want = okhsl_to_linear_rgba(p.h, p.s, p.l, 1.0f);
    const float turn = 2.0f * 3.14159265f * p.h;
    const float L = okhsl_toe_inv(p.l);
    const float c_max = okhsl_chroma_limits(L, std::cos(turn), std::sin(turn)).c_max;
    const float* got = &device[i * 4];
    SCOPED_TRACE(::testing::Message() << "probe " << i << " (" << p.h << ", " << p.s << ", " << p.l << ")");
    EXPECT_NEAR(got[0], want.r, 1e-4f);
    EXPECT_NEAR(got[1], want.g, 1e-4f);
    EXPECT_NEAR(got[2], want.b, 1e-4f);
    EXPECT_NEAR(got[3], c_max, 1e-4f * c_max + 1e-6f);
  }
}

}  // namespace
}  // namespace orvel
