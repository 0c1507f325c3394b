// A panel's uniform blocks: created with contents that no real panel has, uploaded when the
// panel's rectangle or opacity changes and only then, with the failures on standard error.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/state/viewport/viewport_frame_data.h"
#include "renderer_test_support.h"

namespace orvel {
namespace {

// The tests drive the cached uniform blocks of a viewport and check them from the GPU side. Each
// update goes through a real encoder and submit, and its boolean result says whether anything was
// uploaded. The block is then read back from the buffer and compared with exact values or byte by
// byte. A cell starts empty and gets its record on the first update, so reads of the block come
// after one.
template <class T>
T read_uniform(GpuResources& gpu, const webgpu::Buffer& buffer) {
  const std::vector<std::uint8_t> bytes =
      testing::read_bound_buffer(gpu, buffer.get(), WGPUBufferBindingType_Uniform, sizeof(T));
  T value{};
  // A short read-back leaves the zeroed value instead of copying past the end of the vector.
  if (bytes.size() >= sizeof(T)) std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

// One frame's update: records it, submits it, reports whether it uploaded.
bool update(GpuResources& gpu, ViewportUniformCell& cell, const ShapeRect& rect) {
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::frame");
  const bool uploaded = update_custom_draw_data(cell, gpu, encoder, rect);
  // The belt is finished before the submit, because WebGPU rejects a submit that uses a buffer
  // still mapped. Recall comes after it, when the recorded copies no longer need the chunks to
  // stay put.
  gpu.staging_belt().finish();
  webgpu::submit(gpu.queue(), encoder);
  gpu.staging_belt().recall();
  return uploaded;
}

CustomDrawUniforms uploaded_block(GpuResources& gpu, ViewportUniformCell& cell) {
  // The optional record is dereferenced unchecked, so an update must have run on this cell. The
  // borrow lasts until the return statement ends, which leaves the cell free for the next update.
  return read_uniform<CustomDrawUniforms>(gpu, (*cell.borrow())->custom_draw_buffer);
}

TEST(ViewportFrameData, CreatedWithUnrealBlockAndFixedProjectionConstants) {
  ORVEL_REQUIRE_GPU(gpu);
  ViewportFrameData data = create_viewport_uniform_resources(gpu);
  const CustomDrawUniforms block = read_uniform<CustomDrawUniforms>(gpu, data.custom_draw_buffer);
  // 4294967296 is 2^32, so it and its inverse are exact floats and can be compared for equality.
  EXPECT_EQ(block.viewport.window_size[0], 4294967296.0f);
  EXPECT_EQ(block.viewport.inverse_viewport_size[1], 1.0f / 4294967296.0f);
  EXPECT_EQ(block.opacity_modulate, std::numeric_limits<float>::max());
  // The CPU copy has to match the buffer from the start, since a later update is skipped on the
  // strength of that copy.
  EXPECT_EQ(std::memcmp(&block, &data.custom_draw, sizeof block), 0);
  // Eight bytes: read as the shape shader declares it.
  const testing::BufferAt constants[] = {{0, 0, data.project_constants_buffer.get()}};
  const std::vector<float> near_far = testing::run_compute(
      gpu,
      "@group(0) @binding(0) var<uniform> constants: vec2<f32>;\n"
      "@group(3) @binding(0) var<storage, read_write> results: array<f32>;\n"
      "@compute @workgroup_size(1) fn main() { results[0] = constants.x; results[1] = constants.y; }\n",
      2, constants);
  EXPECT_EQ(near_far, (std::vector<float>{0.1f, 1000.0f}));
  const FrameData frame = read_uniform<FrameData>(gpu, data.frame_buffer);
  const FrameData zero{};
  EXPECT_EQ(std::memcmp(&frame, &zero, sizeof frame), 0);
}

TEST(ViewportFrameData, UploadsOnlyWhatChanged) {
  ORVEL_REQUIRE_GPU(gpu);
  ViewportUniformCell cell;
  const auto window = gpu.window_size();
  const ShapeRect panel{4, 6, 20, 10, 255, false};
  EXPECT_TRUE(update(gpu, cell, panel));  // first update after creation
  EXPECT_FALSE(update(gpu, cell, panel));  // the same panel again this frame
  CustomDrawUniforms block = uploaded_block(gpu, cell);
  EXPECT_EQ(block.viewport.window_size, (std::array<float, 2>{float(window[0]), float(window[1])}));
  EXPECT_EQ(block.viewport.inverse_window_size[0], 1.0f / float(window[0]));
  EXPECT_EQ(block.viewport.viewport_size, (std::array<float, 2>{20, 10}));
  EXPECT_EQ(block.viewport.inverse_viewport_size, (std::array<float, 2>{1.0f / 20, 1.0f / 10}));
  EXPECT_EQ(block.viewport.viewport_origin, (std::array<float, 2>{4, 6}));
  EXPECT_EQ(block.opacity_modulate, 1.0f);

  ShapeRect faded = panel;
  // Only the opacity differs here, and 0 of 255 becomes 0.0, as 255 became 1.0 above.
  faded.opacity = 0;
  EXPECT_TRUE(update(gpu, cell, faded));
  EXPECT_EQ(uploaded_block(gpu, cell).opacity_modulate, 0.0f);

  ShapeRect moved = faded;
  moved.x = 5;
  EXPECT_TRUE(update(gpu, cell, moved));
  EXPECT_EQ(uploaded_block(gpu, cell).viewport.viewport_origin[0], 5.0f);

  ShapeRect empty = moved;
  empty.width = 0;
  EXPECT_TRUE(update(gpu, cell, empty));
  // A zero width is accepted: the float division 1 / 0 gives infinity, which differs from the
  // earlier 1 / 20 and so uploads.
  EXPECT_TRUE(std::isinf(uploaded_block(gpu, cell).viewport.inverse_viewport_size[0]));
}

TEST(ViewportFrameData, FailuresKeepThePreviousBlock) {
  ORVEL_REQUIRE_GPU(gpu);
  ViewportUniformCell cell;
  const ShapeRect panel{1, 2, 30, 40, 128, false};
  ASSERT_TRUE(update(gpu, cell, panel));
  const CustomDrawUniforms before = uploaded_block(gpu, cell);

  // The final true makes the rectangle invalid; the other values differ from the panel's, so a
  // wrong upload would show in the later comparison.
  ShapeRect invalid{9, 9, 9, 9, 255, true};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(update(gpu, cell, invalid));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to get physical rect from shape in update_custom_draw_data\n");

  {
    // Holding the mutable borrow makes the update's own borrow fail. The scope must close before
    // the block is read again below.
    auto held = cell.borrow_mut();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(update(gpu, cell, ShapeRect{0, 0, 5, 5, 255, false}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to borrow uniform resources\n");
  }
  const CustomDrawUniforms after = uploaded_block(gpu, cell);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  // Had a failed update changed the cached copy, this panel would look new and upload.
  EXPECT_FALSE(update(gpu, cell, panel));  // the cached copy was not touched either
}

TEST(ViewportFrameData, AnInvalidFirstRectangleStillCreatesTheRecord) {
  ORVEL_REQUIRE_GPU(gpu);
  ViewportUniformCell cell;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(update(gpu, cell, ShapeRect{0, 0, 1, 1, 255, true}));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(cell.borrow()->has_value());
  // The creation value is still there, so the record was made but nothing was uploaded.
  EXPECT_EQ(uploaded_block(gpu, cell).opacity_modulate, std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace orvel
