// The environment steps on a small cube map: a constant environment stays constant through
// downsample, prefilter and blur; the direct write copies; a blur of radius 0 reproduces;
// roughness 0 reads level 0 only.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../gpu/tests/gpu_fixture.h"
#include "renderer_test_support.h"

namespace orvel {
namespace {

using testing::Rgba;
using webgpu::wgpu;

// Uploaded byte for byte as the uniform of the roughness step, so the order and width of the
// fields are the layout the shader reads. The tests fill it by position, so moving a field changes
// their meaning without a compile error.
struct RoughnessParams {
  std::uint32_t face_id = 0;
  std::uint32_t sample_count = 0;
  float roughness = 0;
  std::uint32_t use_direct_write = 0;
  float face_size = 0;
  float source_size = 0;
  float pad[2] = {};
};
// Six fields of four bytes make 24, and the padding brings the block to 32, a multiple of 16.
static_assert(sizeof(RoughnessParams) == 32);

// Four fields of four bytes, 16 in all, uploaded in the same raw way.
struct BlurParams {
  std::uint32_t face_size = 0;
  std::int32_t kernel_radius = 0;
  float sigma = 0;
  std::uint32_t pad = 0;
};

// A cube map of `size` with all its levels, texel colour from `color(level, face, x, y)`.
template <class F>
webgpu::Texture make_cube(GpuResources& gpu, std::uint32_t size, std::uint32_t levels, F color) {
  // Texels are laid out level by level, then by face, row and column. A cube of size 8 with 4
  // levels has faces of 8, 4, 2 and 1 texels a side, so 6 * (64 + 16 + 4 + 1) = 510 texels in
  // total.
  std::vector<Rgba> texels;
  for (std::uint32_t level = 0; level < levels; ++level) {
    const std::uint32_t n = std::max(1u, size >> level);
    for (std::uint32_t f = 0; f < 6; ++f)
      for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x) texels.push_back(color(level, f, x, y));
  }
  return testing::half_texture(gpu, size, 6, levels, true, texels);
}

// Runs one step from `source` (a cube of `levels` levels) into a fresh cube of `dest_size`;
// returns the six faces of the result.
std::vector<std::vector<Rgba>> run_step(GpuResources& gpu, const IblStepResources& step,
                                        const webgpu::Texture& source, std::uint32_t levels,
                                        std::uint32_t dest_size, const void* params,
                                        std::size_t params_size) {
  ViewportRenderer& r = testing::test_renderer(gpu);
  webgpu::Texture dest = testing::half_texture(gpu, dest_size, 6, 1, false, {});
  // The source is bound as a cube so that the step can sample it by direction. The destination is
  // bound as an array of six layers, because WebGPU has no cube views for storage textures.
  webgpu::TextureView source_view = testing::texture_view(source, WGPUTextureViewDimension_Cube, 6, levels);
  webgpu::TextureView dest_view = testing::texture_view(dest, WGPUTextureViewDimension_2DArray, 6, 1);
  webgpu::Buffer uniform = testing::uniform_buffer(gpu, params, params_size);
  std::vector<std::vector<Rgba>> faces;
  // WebGPU reports invalid calls through the device and not through return values. All work, the
  // read-back included, therefore runs inside the capture, and the error is checked once at the
  // end.
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    WGPUBindGroupEntry entries[3] = {};
    entries[0].binding = 0;
    entries[0].textureView = source_view.get();
    entries[1].binding = 1;
    entries[1].sampler = r.ibl.env_sampler.get();
    entries[2].binding = 2;
    entries[2].textureView = dest_view.get();
    WGPUBindGroupDescriptor gd{};
    gd.layout = step.texture_layout.get();
    gd.entryCount = 3;
    gd.entries = entries;
    webgpu::BindGroup textures(wgpu().DeviceCreateBindGroup(gpu.device().get(), &gd));
    WGPUBindGroupEntry p{};
    p.binding = 0;
    p.buffer = uniform.get();
    p.size = WGPU_WHOLE_SIZE;
    // The descriptor is reused for the second group. This is fine because the first group has
    // already been created from it.
    gd.layout = step.params_layout.get();
    gd.entryCount = 1;
    gd.entries = &p;
    webgpu::BindGroup params_group(wgpu().DeviceCreateBindGroup(gpu.device().get(), &gd));
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::ibl");
    {
      // The pass is ended and released within this block, since an encoder cannot be finished
      // while a pass on it is still open.
      webgpu::ComputePassEncoder pass(wgpu().CommandEncoderBeginComputePass(encoder.get(), nullptr));
      wgpu().ComputePassEncoderSetPipeline(pass.get(), step.pipeline.get());
      wgpu().ComputePassEncoderSetBindGroup(pass.get(), 0, textures.get(), 0, nullptr);
      wgpu().ComputePassEncoderSetBindGroup(pass.get(), 1, params_group.get(), 0, nullptr);
      // Rounds up to whole groups of 8 texels: faces of 3 or 4 need one group a side, a face of 9
      // would need two. The third dimension gives each cube face its own layer of groups.
      const std::uint32_t groups = (dest_size + 7) / 8;
      wgpu().ComputePassEncoderDispatchWorkgroups(pass.get(), groups, groups, 6);
      wgpu().ComputePassEncoderEnd(pass.get());
    }
    webgpu::submit(gpu.queue(), encoder);
    for (std::uint32_t f = 0; f < 6; ++f)
      faces.push_back(testing::read_half_layer(gpu, dest.get(), dest_size, dest_size, f));
  });
  // The message after << is evaluated only when the check fails, so the optional is not
  // dereferenced while it is empty.
  EXPECT_FALSE(error) << *error;
  return faces;
}

// Compares all four channels and stops at the first wrong texel, so a broken step gives one
// message instead of hundreds.
void expect_color(const std::vector<std::vector<Rgba>>& faces, const Rgba& c, float tolerance,
                  const char* what) {
  for (std::size_t f = 0; f < faces.size(); ++f)
    for (std::size_t i = 0; i < faces[f].size(); ++i)
      for (int k = 0; k < 4; ++k)
        ASSERT_NEAR(faces[f][i][k], c[k], tolerance) << what << ": face " << f << " texel " << i;
}

TEST(IblKernels, ConstantEnvironmentStaysConstant) {
  ORVEL_REQUIRE_GPU(gpu);
  ViewportRenderer& r = testing::test_renderer(gpu);
  // Blue lies above 1, so a step that clamps to the displayable range would fail. All four values
  // are exact in half floats, which leaves the tolerance to the filtering alone.
  const Rgba c{0.25f, 0.5f, 2.0f, 1.0f};
  // Every level has the same colour, so the result does not depend on which level a step reads.
  // What remains under test is that its weights add up to 1.
  webgpu::Texture source = make_cube(gpu, 8, 4, [&](auto...) { return c; });
  // The first word is the face size of the destination; the zeros fill the block to 16 bytes.
  const std::uint32_t downsample[4] = {4, 0, 0, 0};
  expect_color(run_step(gpu, r.ibl.downsample, source, 4, 4, downsample, 16), c, 2e-3f, "downsample");
  // Face sizes that are no multiple of the workgroup.
  const std::uint32_t odd[4] = {3, 0, 0, 0};
  expect_color(run_step(gpu, r.ibl.downsample, source, 4, 3, odd, 16), c, 2e-3f, "downsample 3");
  for (float roughness : {0.3f, 1.0f}) {
    // Direct write is off, so the 16 samples are really taken, going from faces of 8 texels to
    // faces of 4.
    RoughnessParams p{0, 16, roughness, 0, 4, 8};
    expect_color(run_step(gpu, r.ibl.roughness, source, 4, 4, &p, sizeof p), c, 4e-3f, "prefilter");
  }
  const BlurParams blur{4, 2, 1.5f};
  expect_color(run_step(gpu, r.ibl.blur, source, 4, 4, &blur, sizeof blur), c, 2e-3f, "blur");
}

// Texel colours that differ everywhere: face, x and y in the channels.
Rgba distinct(std::uint32_t face, std::uint32_t x, std::uint32_t y) {
  // Neighbours differ by at least 0.125, far above the tolerance of 2e-3, so a shifted texel or a
  // swapped face shows up. The unequal offsets of x and y reveal swapped axes as well: x = 1 gives
  // 0.3125, y = 1 gives 0.375.
  return {0.125f * float(face), 0.25f * float(x) + 0.0625f, 0.25f * float(y) + 0.125f, 1.0f};
}

TEST(IblKernels, DirectWriteAndRadiusZeroBlurReproduceTheSource) {
  ORVEL_REQUIRE_GPU(gpu);
  ViewportRenderer& r = testing::test_renderer(gpu);
  webgpu::Texture source =
      make_cube(gpu, 4, 1, [](std::uint32_t, std::uint32_t f, std::uint32_t x, std::uint32_t y) {
        return distinct(f, x, y);
      });
  // With direct write on, the roughness of 0.5 must have no effect. Source and destination are
  // both 4 texels wide, so each texel has exactly one counterpart.
  const RoughnessParams copy{0, 16, 0.5f, 1, 4, 4};
  const BlurParams blur{4, 0, 0.0f};  // sigma 0: the centre alone still weighs 1
  for (const auto& faces : {run_step(gpu, r.ibl.roughness, source, 1, 4, &copy, sizeof copy),
                            run_step(gpu, r.ibl.blur, source, 1, 4, &blur, sizeof blur)}) {
    // Checked first because the loops below index the faces directly.
    ASSERT_EQ(faces.size(), 6u);
    for (std::uint32_t f = 0; f < 6; ++f)
      for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
          for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(faces[f][y * 4 + x][k], distinct(f, x, y)[k], 2e-3f) << f << " " << x << " " << y;
  }
}

TEST(IblKernels, RoughnessZeroReadsLevelZeroOnly) {
  ORVEL_REQUIRE_GPU(gpu);
  ViewportRenderer& r = testing::test_renderer(gpu);
  // The coarser colour is far from level 0 in red, green and blue, so even a small share of it is
  // seen: 1 % would raise blue by 0.0375, against a tolerance of 2e-3.
  const Rgba level0{1.0f, 0.5f, 0.25f, 1.0f}, coarser{0.0f, 0.0f, 4.0f, 1.0f};
  webgpu::Texture source = make_cube(gpu, 8, 4, [&](std::uint32_t level, auto...) {
    return level == 0 ? level0 : coarser;
  });
  // Direct write is off here, so it is the roughness of 0 that must keep the step on level 0, even
  // though the destination is only half as wide as the source.
  const RoughnessParams p{0, 8, 0.0f, 0, 4, 8};
  expect_color(run_step(gpu, r.ibl.roughness, source, 4, 4, &p, sizeof p), level0, 2e-3f, "roughness 0");
}

}  // namespace
}  // namespace orvel
