#include <gtest/gtest.h>

#include "../../gpu/tests/gpu_fixture.h"
#include "driver_harness.h"

namespace orvel {
namespace {

// Uploads follow what changed: everything once, then nothing while idle, only the overlay for
// a hover, and nothing for a rebuild that paints the same shapes.
TEST(DriverRender, UploadsStayIncremental) {
  ORVEL_REQUIRE_GPU(gpu);
  gpu.resize(400, 300);
  test::Harness h;
  h.size(400, 300);
  ASSERT_TRUE(h.frame());
  h.driver->render_frame(gpu);
  const ShapeBuffer& buffer = h.driver->layers[0].gpu_shapes;
  EXPECT_TRUE(h.driver->renderer.last_frame.presented);
  EXPECT_TRUE(buffer.last_upload.bind_group_created);
  EXPECT_GE(buffer.last_upload.shape_writes, 1u);
  EXPECT_GT(h.driver->renderer.last_frame.shapes_drawn, 0u);

  h.driver->render_frame(gpu);
  EXPECT_EQ(buffer.last_upload.shape_writes, 0u);
  EXPECT_EQ(buffer.last_upload.overlay_writes, 0u);
  EXPECT_FALSE(buffer.last_upload.bind_group_created);

  // The first overlay grows the buffer (written whole); moving the hover rewrites the overlay only.
  h.pointer(120, 16, PointerPhase::Hover);
  ASSERT_TRUE(h.frame());
  h.driver->render_frame(gpu);
  h.pointer(200, 16, PointerPhase::Hover);
  ASSERT_TRUE(h.frame());
  h.driver->render_frame(gpu);
  EXPECT_EQ(buffer.last_upload.shape_writes, 0u);
  EXPECT_EQ(buffer.last_upload.overlay_writes, 1u);

  h.app->accepts = true;
  h.driver->message_queue->write().value()->push_back(std::make_unique<test::Named>("m"));
  ASSERT_TRUE(h.frame());
  h.driver->render_frame(gpu);
  EXPECT_EQ(buffer.last_upload.shape_writes, 0u);

  // After a release everything is written again.
  h.driver->release_gpu_resources();
  EXPECT_FALSE(h.driver->renderer.shape_pipeline);
  h.driver->render_frame(gpu);
  EXPECT_TRUE(buffer.last_upload.bind_group_created);
  EXPECT_GE(buffer.last_upload.shape_writes, 1u);
}

}  // namespace
}  // namespace orvel
