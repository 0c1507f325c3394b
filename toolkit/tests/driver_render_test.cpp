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

// A chart that draws widget, for the chart pipelines' test.
struct ChartBox : WidgetOf<ChartBox> {
  ColorChartKind kind;
  explicit ChartBox(ColorChartKind k) : kind(k) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.paints = 1;
    return o;
  }
  std::int32_t min_size(const LayoutContext&, int) const override { return 40 * 256; }
  std::int32_t preferred_size(const LayoutContext& c, int axis) const override { return min_size(c, axis); }
  void paint(Painter& painter, std::uint8_t) override {
    ColorChart chart;
    chart.kind = kind;
    painter.push_chart(0, 0, painter.node_frame.width, painter.node_frame.height, chart);
  }
};

// A chart's pipeline is made by the frame that first draws it, and only then: the updates
// after the first frame make none of the charts nobody shows (each would hold its compiled
// program), so the loop may rest at once. A chart shown later is made by its own frame.
TEST(DriverRender, OnlyTheChartsAFrameDrawsGetPipelines) {
  std::string why;
  if (!testing::test_gpu(&why)) ORVEL_GPU_UNAVAILABLE(why);
  auto made = GpuResources::create_headless(400, 300);
  ASSERT_TRUE(made) << made.error();
  auto shown = std::make_shared<std::vector<ColorChartKind>>(std::vector{ColorChartKind::HRing});
  test::Harness h([shown] {
    Node row = Node::container(0);
    for (ColorChartKind kind : *shown) row.push_child(Node(std::make_unique<ChartBox>(kind)));
    std::vector<Node> out;
    out.push_back(std::move(row));
    return out;
  });
  h.platform.slot = std::make_shared<GpuContext>(std::optional<GpuResources>(std::move(made).value()));
  GpuResources& gpu = **h.platform.slot->write().value();
  h.size(400, 300);
  const auto made_charts = [&] {
    std::vector<ColorChartKind> kinds;
    if (!h.driver->resources->chart_pipelines) return kinds;
    const auto& pipelines = h.driver->resources->chart_pipelines->pipelines;
    for (std::size_t k = 0; k < pipelines.size(); ++k)
      if (pipelines[k]) kinds.push_back(static_cast<ColorChartKind>(k));
    return kinds;
  };
  using Kinds = std::vector<ColorChartKind>;
  h.frame();
  EXPECT_EQ(made_charts(), Kinds{});  // nothing before a frame is drawn
  h.driver->render_frame(gpu);
  ASSERT_TRUE(h.driver->renderer.last_frame.presented);
  EXPECT_EQ(made_charts(), Kinds{ColorChartKind::HRing});
  for (int n = 0; n < 3; ++n) h.frame();
  EXPECT_EQ(made_charts(), Kinds{ColorChartKind::HRing});
  EXPECT_FALSE(h.driver->wants_frames());

  shown->push_back(ColorChartKind::AVerticalBar);
  h.app->accepts = true;  // a handled message builds the view again
  h.driver->message_queue->write().value()->push_back(std::make_unique<test::Named>("show"));
  ASSERT_TRUE(h.frame());
  h.driver->render_frame(gpu);
  EXPECT_EQ(made_charts(), (Kinds{ColorChartKind::HRing, ColorChartKind::AVerticalBar}));
}

}  // namespace
}  // namespace orvel
