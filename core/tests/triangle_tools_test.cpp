#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/expand_geometry.h"
#include "core/state/surface_record.h"
#include "core/state/tool/active_tool.h"
#include "core/state/tool/triangle_tools.h"
#include "editor_test_support.h"
#include "held_keys.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

// Two unit quads of two triangles each, apart in x: left x in [-0.9, -0.1], right x in
// [0.1, 0.9], y in [-0.5, 0.5]; each quad is one UV island and one component. Seen by a 20 x 20
// panel over [-1, 1]: the left quad under pixel columns 1..7, the right one under 12..18.
model::TriangleMesh two_quads() {
  model::TriangleMesh m;
  m.positions = model::SharedArray<model::Vec3f>({{-0.9f, -0.5f, 0},
                                                  {-0.1f, -0.5f, 0},
                                                  {-0.1f, 0.5f, 0},
                                                  {-0.9f, 0.5f, 0},
                                                  {0.1f, -0.5f, 0},
                                                  {0.9f, -0.5f, 0},
                                                  {0.9f, 0.5f, 0},
                                                  {0.1f, 0.5f, 0}});
  m.indices = model::SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
  m.uvs = model::SharedArray<model::Vec2f>({{0, 0},
                                            {0.4f, 0},
                                            {0.4f, 1},
                                            {0, 0},
                                            {0.4f, 1},
                                            {0, 1},
                                            {0.6f, 0},
                                            {1, 0},
                                            {1, 1},
                                            {0.6f, 0},
                                            {1, 1},
                                            {0.6f, 1}});
  return m;
}

ToolSample at(std::uint8_t phase, float x, float y) {
  ToolSample s;
  s.x = x;
  s.y = y;
  s.phase = static_cast<PointerPhase>(phase);
  return s;
}

constexpr float kLeftX = 4.5f, kRightX = 15.5f, kMidY = 10.5f;
constexpr float kOffX = 10.0f, kOffY = 1.5f;  // between and above the quads

class TriangleToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)testing::test_cache_folder();
    testing::release_all_keys();
    model::LiveMeshSurface live = model::LiveMeshSurface::create(two_quads());
    model::compute_expand_geometry(live, editor.model.texture_sets, false);
    live.record.symmetry.axis = {false, false, false};
    editor.model.surfaces.surfaces.push_back(std::move(live.record));
    editor.model.surfaces.active_surface_idx = 0;
    editor.surface_runtimes.push_back(std::move(live.runtime));
    editor.panel_view_states.resize(1);
    view().resize(20 << 8, 20 << 8, 1.0f);
    reblit();
  }
  model::MeshSurface& surface() { return editor.model.surfaces.surfaces[0]; }
  PanelViewState& view() { return editor.panel_view_states[0]; }
  // The tool blit after a change of symmetry or visibility.
  void reblit() {
    model::CanvasLayer layer;
    layer.resolution = {16, 16};
    view().tool_blit_targets = testing::build_tool_blit_views(
        surface(), testing::tool_blit_plane_camera(2.0f), 20, 20, surface().symmetry.mirror_transforms(), layer);
  }
  ToolContext context() {
    ToolContext c;
    c.panel = &view();
    c.surface = &surface();
    c.document_surface = &surface();
    c.surface_runtime = &editor.surface_runtimes[0];
    c.document_runtime = &editor.surface_runtimes[0];
    c.content = model::ViewportSceneContent::Scene3d;
    return c;
  }
  // Selected flags, one character per triangle ('.' for hidden).
  std::string selected() {
    std::string out;
    for (const model::TriangleState& s : surface().source_triangle_states) out += s.visible ? char('0' + s.selected) : '.';
    return out;
  }
  std::string visible() {
    std::string out;
    for (const model::TriangleState& s : surface().source_triangle_states) out += char('0' + s.visible);
    return out;
  }
  void set_selected(const std::string& flags) {
    for (std::size_t t = 0; t < flags.size(); ++t) surface().source_triangle_states[t].selected = flags[t] == '1';
  }
  // One stroke of the tool state through the dispatcher over the samples (first is the press,
  // last the release); the outcome of the release.
  ToolUpdateOutcome stroke(ToolState& state, const std::vector<ToolSample>& samples) {
    ToolUpdateOutcome out;
    for (const ToolSample& s : samples) out = update_active_tool(state, context(), s);
    return out;
  }
  ToolState selection(SelectionOperation op, MeshTopologyElement element = MeshTopologyElement::UvIsland) {
    ToolState state = make_tool_state(ToolVariant::TriangleSelection);
    state.get<ToolVariant::TriangleSelection>().operation.value = op;
    state.get<ToolVariant::TriangleSelection>().element.value = element;
    return state;
  }

  EditorState editor = testing::make_editor();
};

TEST_F(TriangleToolsTest, ModifierKeysDecideTheOperation) {
  struct Case {
    const char* name;
    SelectionOperation op;
    bool shift, control;
    const char* before;
    const char* after;  // a click on the left island
  };
  const Case cases[] = {
      {"select replaces", SelectionOperation::Select, false, false, "0011", "1100"},
      {"shift adds", SelectionOperation::Select, true, false, "0011", "1111"},
      {"control removes", SelectionOperation::Select, false, true, "1111", "0011"},
      {"both remove", SelectionOperation::AddToSelection, true, true, "1111", "0011"},
      {"add", SelectionOperation::AddToSelection, false, false, "0011", "1111"},
      {"invert", SelectionOperation::Invert, false, false, "1011", "0111"},
      {"deselect", SelectionOperation::Deselect, false, false, "1111", "0011"},
  };
  for (const Case& c : cases) {
    set_selected(c.before);
    testing::held_keys() = {c.shift, c.control, {}};
    ToolState state = selection(c.op);
    const ToolUpdateOutcome out = stroke(state, {at(0, kLeftX, kMidY), at(3, kLeftX, kMidY)});
    EXPECT_EQ(selected(), c.after) << c.name;
    EXPECT_TRUE(out.is_finished()) << c.name;
    EXPECT_TRUE(out.record) << c.name;
  }
}

TEST_F(TriangleToolsTest, SelectPressClearsVisibleSelectionAndSparesHiddenTriangles) {
  surface().source_triangle_states[3].visible = 0;  // hidden and selected
  ToolState state = selection(SelectionOperation::Select);
  // The press on the left island clears the rest even though that island was selected already.
  stroke(state, {at(0, kLeftX, kMidY), at(3, kLeftX, kMidY)});
  EXPECT_EQ(selected(), "110.");
  EXPECT_EQ(surface().source_triangle_states[3].selected, 1);
  EXPECT_TRUE(editor.surface_runtimes[0].gpu_dirty);
}

TEST_F(TriangleToolsTest, DraggingSelectsWhatTheLastNewMoveReached) {
  // Select: the move onto the right island replaces the left one; back over the left island
  // nothing new is reached, so nothing changes.
  ToolState select = selection(SelectionOperation::Select);
  stroke(select, {at(0, kLeftX, kMidY), at(1, kRightX, kMidY), at(1, kLeftX, kMidY), at(3, kLeftX, kMidY)});
  EXPECT_EQ(selected(), "0011");

  // Invert flips each island once per stroke, however often it is crossed.
  set_selected("1100");
  ToolState invert = selection(SelectionOperation::Invert);
  stroke(invert, {at(0, kLeftX, kMidY), at(1, kRightX, kMidY), at(1, kLeftX, kMidY), at(1, kRightX, kMidY),
                  at(3, kRightX, kMidY)});
  EXPECT_EQ(selected(), "0011");

  // A hover between press and release changes nothing.
  set_selected("0000");
  ToolState add = selection(SelectionOperation::AddToSelection, MeshTopologyElement::SingleTriangle);
  stroke(add, {at(0, 2.5f, 12.5f), at(2, kRightX, kMidY), at(3, kRightX, kMidY)});
  EXPECT_EQ(selected(), "0100");
}

TEST_F(TriangleToolsTest, MirrorPickSelectsBothCopies) {
  surface().symmetry.axis = {true, false, false};
  reblit();
  set_selected("0000");
  ToolState state = selection(SelectionOperation::Select);
  stroke(state, {at(0, kLeftX, kMidY), at(3, kLeftX, kMidY)});
  EXPECT_EQ(selected(), "1111");
}

TEST_F(TriangleToolsTest, ShapesSelectByProjectedCentroid) {
  // A full-panel rectangle selects every visible triangle, even one hidden behind another or
  // facing away: no depth test.
  surface().source_triangle_states[2].visible = 0;
  set_selected("0000");
  ToolState rect = selection(SelectionOperation::Select, MeshTopologyElement::SingleTriangle);
  rect.get<ToolVariant::TriangleSelection>().shape.shape.value = ViewportShapeKind::Rectangle;
  stroke(rect, {at(0, 0, 0), at(1, 10, 10), at(3, 19, 19)});
  EXPECT_EQ(selected(), "11.1");

  // A lasso of two points (a click and a drag under 6 px) changes nothing, not even the
  // clearing of Select.
  ToolState lasso = selection(SelectionOperation::Select);
  const ToolUpdateOutcome out = stroke(lasso, {at(0, kOffX, kOffY), at(1, kOffX + 3, kOffY), at(3, kOffX + 8, kOffY)});
  EXPECT_EQ(selected(), "11.1");
  EXPECT_TRUE(out.record);

  // A lasso round the right quad with its island element selects the whole island, and only it.
  set_selected("0000");
  ToolState around = selection(SelectionOperation::Select);
  stroke(around, {at(0, 11, 4), at(1, 19, 4), at(1, 19, 16), at(1, 11, 16), at(3, 11, 10)});
  EXPECT_EQ(selected(), "00.1");
}

TEST_F(TriangleToolsTest, UndoRestoresTheStatesBeforeTheStroke) {
  set_selected("1010");
  ToolState state = selection(SelectionOperation::Select);
  ToolUpdateOutcome out = stroke(state, {at(0, kRightX, kMidY), at(3, kRightX, kMidY)});
  ASSERT_EQ(selected(), "0011");
  ASSERT_TRUE(out.record);
  out.record->restore(new_history_recorder("redo"), editor);
  EXPECT_EQ(selected(), "1010");
}

TEST_F(TriangleToolsTest, VisibilityIsolatesThenShowsAll) {
  ToolState state = make_tool_state(ToolVariant::PartialVisibility);
  set_selected("1010");
  view().dirty.reset();
  view().init_dirty_rects();
  view().dirty->resample_rects.clear();
  view().dirty->tool_blit_pending = false;

  // Press and drag change nothing and record nothing.
  EXPECT_FALSE(update_active_tool(state, context(), at(0, kLeftX, kMidY)).is_finished());
  EXPECT_FALSE(update_active_tool(state, context(), at(1, kLeftX, kMidY)).is_finished());
  EXPECT_EQ(visible(), "1111");

  // A release off the surface records, changes nothing and still redraws the panel.
  ToolUpdateOutcome out = update_active_tool(state, context(), at(3, kOffX, kOffY));
  EXPECT_TRUE(out.record);
  EXPECT_EQ(visible(), "1111");
  EXPECT_FALSE(view().dirty->resample_rects.empty());
  EXPECT_TRUE(view().dirty->tool_blit_pending);

  // A release on the right island keeps exactly that island; selection flags stay.
  editor.surface_runtimes[0].expanded_dirty = false;
  out = update_active_tool(state, context(), at(3, kRightX, kMidY));
  EXPECT_EQ(visible(), "0011");
  EXPECT_TRUE(editor.surface_runtimes[0].expanded_dirty);
  EXPECT_EQ(surface().source_triangle_states[0].selected, 1);

  // Anything hidden: the next release, wherever it is, shows everything.
  out = update_active_tool(state, context(), at(3, kRightX, kMidY));
  EXPECT_EQ(visible(), "1111");
  ASSERT_TRUE(out.record);
  out.record->restore(new_history_recorder("redo"), editor);
  EXPECT_EQ(visible(), "0011");

  // With symmetry, the mirror copy's island stays visible too.
  for (auto& s : surface().source_triangle_states) s.visible = 1;
  surface().symmetry.axis = {true, false, false};
  reblit();
  update_active_tool(state, context(), at(3, kRightX, kMidY));
  EXPECT_EQ(visible(), "1111");
  state.get<ToolVariant::PartialVisibility>().element.value = MeshTopologyElement::SingleTriangle;
  update_active_tool(state, context(), at(3, 17.5f, 12.5f));
  EXPECT_EQ(visible(), "0110") << "a single triangle and its mirror image";
}

}  // namespace
}  // namespace orvel
