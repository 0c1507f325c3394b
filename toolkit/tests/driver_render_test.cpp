#include <gtest/gtest.h>

#include "../../gpu/tests/gpu_fixture.h"
#include "driver_harness.h"
#include "toolkit/color_chart.h"
#include "toolkit/resource_database.h"

#include <algorithm>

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

// The chart pipelines no first frame draws are made after the first frame is shown, one an
// update (none before it, so start-up waits for none), and the loop keeps running until every
// one exists; then it may wait for input again.
TEST(DriverRender, ChartPipelinesAreMadeOneAnUpdateAfterTheFirstFrame) {
  std::string why;
  if (!testing::test_gpu(&why)) ORVEL_GPU_UNAVAILABLE(why);
  auto made = GpuResources::create_headless(400, 300);
  ASSERT_TRUE(made) << made.error();
  test::Harness h;
  h.platform.slot = std::make_shared<GpuContext>(std::optional<GpuResources>(std::move(made).value()));
  GpuResources& gpu = **h.platform.slot->write().value();
  h.size(400, 300);
  const auto made_charts = [&] {
    if (!h.driver->resources->chart_pipelines) return std::size_t{0};
    const auto& pipelines = h.driver->resources->chart_pipelines->pipelines;
    return static_cast<std::size_t>(std::count_if(pipelines.begin(), pipelines.end(),
                                                  [](const webgpu::RenderPipeline& p) { return bool(p); }));
  };
  h.frame();
  h.frame();
  EXPECT_EQ(made_charts(), 0u);  // nothing before the first frame is presented
  h.driver->render_frame(gpu);
  ASSERT_TRUE(h.driver->renderer.last_frame.presented);
  EXPECT_EQ(made_charts(), 0u);
  for (std::size_t n = 1; n <= kColorChartKindCount; ++n) {
    h.frame();
    EXPECT_EQ(made_charts(), n);
    EXPECT_TRUE(h.driver->wants_frames()) << n;
  }
  // The update that finds nothing left to make lets the loop rest.
  h.frame();
  EXPECT_FALSE(h.driver->wants_frames());
}

}  // namespace
}  // namespace orvel
