#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/state/tool/symmetry_origin.h"
#include "editor_test_support.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

// The gizmo's own handle geometry is tested with the gizmo; here it hits when told to and
// moves the frame's origin to the pointer's x in world units.
struct FakeGizmo final : SymmetryGizmo {
  bool hits = false;
  int begun = 0;
  bool begin_drag(const SymmetryGizmoView&, const Mat4&) override {
    ++begun;
    return hits;
  }
  std::optional<Mat4> drag(const SymmetryGizmoView& view) override {
    Mat4 m = Mat4::identity();
    m.m[12] = view.pointer.x;
    return m;
  }
  void clear_drags() override {}
};

ToolSample at(std::uint8_t phase, float x, float y) {
  ToolSample s;
  s.x = x;
  s.y = y;
  s.phase = static_cast<PointerPhase>(phase);
  return s;
}

// The plane (-1, -1) - (1, 1) at z = 0 in a 40 x 40 panel: 0.05 world units per pixel, the x
// mirror plane under pixel column 20.
class SymmetryOriginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)testing::test_cache_folder();
    surface = testing::tool_blit_plane();
    surface.symmetry.axis = {true, false, false};
    model::CanvasLayer layer;
    layer.resolution = {16, 16};
    view.resize(40 << 8, 40 << 8, 1.0f);
    view.tool_blit_targets = testing::build_tool_blit_views(surface, testing::tool_blit_plane_camera(2.0f), 40, 40,
                                                            {Mat4::identity()}, layer);
    gizmo = std::make_shared<FakeGizmo>();
    auto shared = gizmo;
    set_symmetry_gizmo_factory([shared] { return std::unique_ptr<SymmetryGizmo>(new Forward(shared)); });
  }
  void TearDown() override { set_symmetry_gizmo_factory({}); }
  ToolContext context() {
    ToolContext c;
    c.panel = &view;
    c.surface = &surface;
    c.document_surface = &surface;
    return c;
  }
  float origin_x() const { return surface.symmetry.local_space[12]; }

  // Hands the test's fake to the tool.
  struct Forward final : SymmetryGizmo {
    explicit Forward(std::shared_ptr<FakeGizmo> g) : target(std::move(g)) {}
    bool begin_drag(const SymmetryGizmoView& v, const Mat4& f) override { return target->begin_drag(v, f); }
    std::optional<Mat4> drag(const SymmetryGizmoView& v) override { return target->drag(v); }
    void clear_drags() override { target->clear_drags(); }
    std::shared_ptr<FakeGizmo> target;
  };

  model::MeshSurface surface;
  PanelViewState view;
  std::shared_ptr<FakeGizmo> gizmo;
};

TEST_F(SymmetryOriginTest, PlaneDragFollowsTheSurfacePointAlongTheAxis) {
  ToolState state = make_tool_state(ToolVariant::SymmetryOrigin);
  EXPECT_FALSE(update_active_tool(state, context(), at(0, 20.3f, 20.5f)).is_finished());
  EXPECT_EQ(gizmo->begun, 1);  // the gizmo is asked first
  update_active_tool(state, context(), at(1, 26.3f, 22.5f));
  EXPECT_NEAR(origin_x(), 0.3f, 1e-5f);
  EXPECT_EQ(surface.symmetry.local_space[13], 0.0f);  // only along the axis

  // Off the surface the plane keeps its last position.
  update_active_tool(state, context(), at(1, 45.0f, 20.5f));
  EXPECT_NEAR(origin_x(), 0.3f, 1e-5f);
  const ToolUpdateOutcome end = update_active_tool(state, context(), at(3, 45.0f, 20.5f));
  EXPECT_TRUE(end.is_finished());
  EXPECT_TRUE(end.record);
}

TEST_F(SymmetryOriginTest, APressFarFromEveryPlaneStartsNothing) {
  ToolState state = make_tool_state(ToolVariant::SymmetryOrigin);
  update_active_tool(state, context(), at(0, 32.2f, 20.5f));  // 12 px from the plane
  update_active_tool(state, context(), at(1, 20.2f, 20.5f));
  EXPECT_EQ(origin_x(), 0.0f);
  const ToolUpdateOutcome end = update_active_tool(state, context(), at(3, 20.2f, 20.5f));
  EXPECT_TRUE(end.is_finished());
  EXPECT_FALSE(end.record);

  // A disabled axis is never grabbed.
  surface.symmetry.axis = {false, true, false};
  EXPECT_EQ(pick_mirror_plane(view.tool_blit_targets, surface, surface.symmetry, 20.2f, 3.5f), std::nullopt);
  EXPECT_EQ(pick_mirror_plane(view.tool_blit_targets, surface, surface.symmetry, 3.2f, 20.2f), 1);
  EXPECT_EQ(pick_surface_point(view.tool_blit_targets, surface, -3.0f, 5.0f), std::nullopt);
}

TEST_F(SymmetryOriginTest, GizmoDragWritesTheFrameAndTheUvViewLogsEachMove) {
  gizmo->hits = true;
  ToolState state = make_tool_state(ToolVariant::SymmetryOrigin);
  update_active_tool(state, context(), at(0, 5, 5));
  update_active_tool(state, context(), at(1, 7, 5));
  EXPECT_EQ(origin_x(), 7.0f);

  // The UV view: the topology surface is another one and takes the frame as its UV frame.
  model::MeshSurface canvas_plane = testing::tool_blit_plane();
  ToolContext uv = context();
  uv.surface = &canvas_plane;
  uv.content = model::ViewportSceneContent::Uv2d;
  ToolState uv_state = make_tool_state(ToolVariant::SymmetryOrigin);
  update_active_tool(uv_state, uv, at(0, 5, 5));
  ::testing::internal::CaptureStdout();
  update_active_tool(uv_state, uv, at(1, 3, 5));
  update_active_tool(uv_state, uv, at(1, 4, 5));
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string line = "Flushing symmetry to topology surface with transform: ";
  EXPECT_EQ(out.find(line), 0u) << out;
  EXPECT_NE(out.find(line, 1), std::string::npos);
  EXPECT_EQ(out.find(line, out.find(line, 1) + 1), std::string::npos);
  EXPECT_EQ(surface.symmetry.uv_local_space[6], 4.0f);
  EXPECT_EQ(surface.symmetry.uv_local_space[8], 1.0f);

  // The 3D view prints nothing.
  ::testing::internal::CaptureStdout();
  update_active_tool(state, context(), at(1, 9, 5));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace orvel
