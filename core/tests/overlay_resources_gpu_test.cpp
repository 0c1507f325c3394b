// The overlay callbacks' lazily made renderer objects: one pipeline per kind and format kept
// across calls, and a UV grid uniform written only when its inputs change.

#include <gtest/gtest.h>

#include <cstring>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/state/viewport/overlay_resources.h"
#include "gpu/gpu_resources.h"

namespace orvel {
namespace {

TEST(OverlayResources, APipelineIsMadeOncePerKindAndFormat) {
  ORVEL_REQUIRE_GPU(gpu);
  ViewportRenderer renderer;
  const WGPURenderPipeline grid =
      overlay_pipeline(renderer, gpu.device(), ViewportOverlay::Uv2dGrid, WGPUTextureFormat_RGBA8Unorm).get();
  // Checked first because two failed creations would both return null and pass the equality below.
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(overlay_pipeline(renderer, gpu.device(), ViewportOverlay::Uv2dGrid, WGPUTextureFormat_RGBA8Unorm).get(),
            grid);
  EXPECT_NE(overlay_pipeline(renderer, gpu.device(), ViewportOverlay::Uv2dGrid, WGPUTextureFormat_BGRA8Unorm).get(),
            grid);
}

// Reads back the 16 bytes the shader would see: width, height, aspect and a fourth float that
// stays 0.
std::array<float, 4> grid_buffer(GpuResources& gpu, const ViewportRenderer& renderer) {
  const std::vector<std::uint8_t> bytes = testing::read_bound_buffer(
      gpu, renderer.uv2d_grid_uniform_buffer.get(), WGPUBufferBindingType_Uniform, 16);
  std::array<float, 4> out{};
  // A short read leaves the zeros in place, so the caller's comparison fails instead of the copy
  // running past the end.
  if (bytes.size() >= 16) std::memcpy(out.data(), bytes.data(), 16);
  return out;
}

// The steps share one renderer and depend on their order, as each is judged against the values
// left by those before it.
TEST(OverlayResources, TheGridUniformIsWrittenOnlyWhenItsInputsChange) {
  ORVEL_REQUIRE_GPU(gpu);
  ViewportRenderer renderer;
  struct Step {
    UvGridInputs inputs;
    bool writes;
    const char* what;
  };
  // Around 0.5 floats lie 2^-24 (about 6e-8) apart, so adding 5e-8 rounds to the next float: a
  // real difference, yet under the 2^-23 limit. The last step keeps the aspect and changes only
  // the width.
  const Step steps[] = {
      {{{2048, 1024}, 0.5f}, true, "first use makes the buffer"},
      {{{2048, 1024}, 0.5f}, false, "unchanged"},
      {{{2048, 1024}, 0.5f + 5e-8f}, false, "aspect moved below 2^-23"},
      {{{2048, 1024}, 0.5f + 1e-6f}, true, "aspect moved"},
      {{{1024, 1024}, 0.5f + 1e-6f}, true, "resolution changed"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(update_uv_grid_uniform(renderer, gpu, s.inputs), s.writes);
    // The bind group must also be there after a step that writes nothing.
    ASSERT_TRUE(renderer.uv2d_grid_bind_group);
  }
  // The last step's inputs, read from the buffer itself, show that a true result stands for data
  // that arrived.
  const std::array<float, 4> want{1024.0f, 1024.0f, 0.5f + 1e-6f, 0.0f};
  EXPECT_EQ(grid_buffer(gpu, renderer), want);
}

}  // namespace
}  // namespace orvel
