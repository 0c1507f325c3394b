#include "core/state/tool/paint_brush.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>

#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/model/expand_geometry.h"
#include "core/model/texture_set_runtime.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

using model::TextureSetDisplayMode;

constexpr std::int32_t kLayerSide = 256;
constexpr std::int32_t kPanelSide = 64;

// Scripted strokes over the plane (-1, -1) - (1, 1) seen whole by a 64 x 64 panel, painting a
// patterned 256 x 256 layer's ByteColor and FloatColor canvases. The surface mirrors across x.
class PaintBrushStrokes : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::add_format_domains(editor.model);
    auto& domains = editor.model.domains;
    const model::Color colours[] = {{0.8f, 0.2f, 0.1f, 1.0f}, {0.1f, 0.5f, 0.9f, 1.0f}};
    for (std::size_t k = 0; k < 2; ++k) {
      domains.custom[k].edit_enabled = true;
      // Seeds differ from run to run, so the runs compared here round without dithering.
      domains.custom[k].stochastic_dithering = false;
      domains.custom[k].paint_color.borrow_mut()->primary.value.rgba = colours[k];
    }
    model::TextureSet set;
    set.name = "Body";
    set.layers.push_back(testing::patterned_layer(editor.model, "Base", kLayerSide, kLayerSide, 7));
    set.active_layer_idx = 0;
    editor.model.texture_sets.push_back(std::move(set));
    editor.texture_set_runtimes.resize(1);
    model::rebuild_display(editor.model.texture_sets[0], editor.texture_set_runtimes[0]);

    surface.record = testing::tool_blit_plane();
    model::compute_expand_geometry(surface, editor.model.texture_sets, false);

    panel.render_size = {kPanelSide, kPanelSide};
    panel.blit_camera = testing::tool_blit_plane_camera(2.0f);
    panel.tool_blit_targets =
        testing::build_tool_blit_views(surface.record, panel.blit_camera, kPanelSide, kPanelSide,
                                       surface.record.symmetry.mirror_transforms(), layer(), &domains);
    before = editor.model;
  }

  model::CanvasLayer& layer() { return editor.model.texture_sets[0].layers[0]; }
  model::CanvasStorage& canvas(std::size_t domain) { return *layer().domain_storages[domain].canvas_storage(); }

  ToolContext context() {
    auto env = std::make_shared<ToolEnvironment>();
    env->radius = {0.12f, 0.12f, 0.12f};
    env->flow = 1.0f;
    env->viewport_size = {kPanelSide, kPanelSide};
    ToolContext c;
    for (std::uint64_t d : {1u, 2u}) c.paint_domains.push_back({&canvas(d), d, 0, 0});
    c.environment = std::move(env);
    c.panel = &panel;
    c.surface = &surface.record;
    c.surface_runtime = &surface.runtime;
    c.domains = &editor.model.domains;
    c.active_layer = &layer();
    c.texture_set = &editor.model.texture_sets[0];
    c.texture_set_runtime = &editor.texture_set_runtimes[0];
    c.layer_resolution = {kLayerSide, kLayerSide};
    return c;
  }

  static ToolSample sample(float x, float y, PointerPhase phase) {
    ToolSample s;
    s.x = x;
    s.y = y;
    s.pressure = 1.0f;
    s.phase = phase;
    return s;
  }

  void set_mode(TextureSetDisplayMode mode) {
    editor.model.texture_sets[0].display_mode = mode;
    before.texture_sets[0].display_mode = mode;
  }

  // A left-to-right stroke across the panel's middle; the end's outcome.
  ToolUpdateOutcome stroke(BrushSettings& tool) {
    const ToolContext c = context();
    EXPECT_FALSE(update_paint_brush_tool(tool, c, sample(10, 30, PointerPhase::Down)).is_finished());
    for (float x = 12; x < 54; x += 1.5f)
      EXPECT_FALSE(update_paint_brush_tool(tool, c, sample(x, 30 + 0.2f * (x - 10), PointerPhase::Drag)).is_finished());
    return update_paint_brush_tool(tool, c, sample(54, 39, PointerPhase::Up));
  }

  std::vector<std::size_t> dirty_tiles() {
    std::vector<std::size_t> bits;
    auto r = editor.texture_set_runtimes[0].display_tile_dirty->read();
    for (std::size_t i = 0; i < (*r)->size(); ++i)
      if ((*r)->get(i)) bits.push_back(i);
    return bits;
  }
  void clear_dirty_tiles() { (*editor.texture_set_runtimes[0].display_tile_dirty->write())->fill(false); }

  EditorState editor = testing::make_editor();
  model::LiveMeshSurface surface;
  PanelViewState panel;
  model::Model before;
  ToolState state = make_tool_state(ToolVariant::PaintBrush);
  BrushSettings& brush = state.get<ToolVariant::PaintBrush>();
};

struct Painted {
  model::CanvasStorage byte_color;
  model::CanvasStorage float_color;
  bool operator==(const Painted&) const = default;
};

TEST_F(PaintBrushStrokes, ASingleClickHandsOverARecordWithoutTiles) {
  for (auto mode : {TextureSetDisplayMode::GpuForward, TextureSetDisplayMode::CpuDeferred}) {
    set_mode(mode);
    const ToolContext c = context();
    EXPECT_FALSE(update_paint_brush_tool(brush, c, sample(30, 30, PointerPhase::Down)).is_finished());
    EXPECT_FALSE(update_paint_brush_tool(brush, c, sample(30, 30, PointerPhase::Hover)).is_finished());
    auto end = update_paint_brush_tool(brush, c, sample(30, 30, PointerPhase::Up));
    ASSERT_TRUE(end.is_finished());
    ASSERT_NE(end.record, nullptr);
    EXPECT_EQ(static_cast<CanvasHistoryRecord&>(*end.record).tile_count(), 0u);
    EXPECT_EQ(brush.stroke, nullptr);
    EXPECT_EQ(editor.model, before);
  }
  // The eraser, through the active tool's update, is the same tool.
  ToolState eraser = make_tool_state(ToolVariant::Eraser);
  EXPECT_FALSE(update_active_tool(eraser, context(), sample(30, 30, PointerPhase::Down)).is_finished());
  EXPECT_NE(eraser.get<ToolVariant::Eraser>().stroke, nullptr);
  auto erased = update_active_tool(eraser, context(), sample(30, 30, PointerPhase::Up));
  EXPECT_TRUE(erased.is_finished());
  EXPECT_NE(erased.record, nullptr);

  // An end without a running stroke has no record.
  auto lone = update_paint_brush_tool(brush, context(), sample(30, 30, PointerPhase::Up));
  EXPECT_TRUE(lone.is_finished());
  EXPECT_EQ(lone.record, nullptr);
}

// Both display modes, the cache on and off, one and several pool threads: the same texels.
TEST_F(PaintBrushStrokes, EveryWayOfPaintingGivesTheSameCanvases) {
  struct Case {
    TextureSetDisplayMode mode;
    settings::OptimizationTarget target;
    int threads;
  };
  const Case cases[] = {
      {TextureSetDisplayMode::GpuForward, settings::OptimizationTarget::Performance, 1},
      {TextureSetDisplayMode::GpuForward, settings::OptimizationTarget::MemoryUsage, 4},
      {TextureSetDisplayMode::CpuDeferred, settings::OptimizationTarget::Performance, 4},
      {TextureSetDisplayMode::CpuDeferred, settings::OptimizationTarget::MemoryUsage, 1},
  };
  std::optional<Painted> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode) * 100 + static_cast<int>(c.target) * 10 + c.threads);
    editor.model = before;
    set_mode(c.mode);
    clear_dirty_tiles();
    panel.tool_preview_active = false;
    panel.dirty = DirtyRects{};
    const model::CanvasStorage preview_before = panel.tool_blit_targets[0].canvases[1];
    publish_optimization_target(c.target);
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, c.threads);

    auto end = stroke(brush);
    ASSERT_TRUE(end.is_finished());
    ASSERT_NE(end.record, nullptr);
    EXPECT_GT(static_cast<CanvasHistoryRecord&>(*end.record).tile_count(), 0u);
    Painted painted{canvas(1), canvas(2)};
    EXPECT_NE(painted.byte_color, *before.texture_sets[0].layers[0].domain_storages[1].canvas_storage());
    EXPECT_NE(painted.float_color, *before.texture_sets[0].layers[0].domain_storages[2].canvas_storage());
    if (!first) first = painted;
    EXPECT_TRUE(painted == *first);

    if (c.mode == TextureSetDisplayMode::GpuForward) {
      // The stroke and its mirror image: tiles on both sides of the layer's middle.
      const auto tiles = dirty_tiles();
      EXPECT_FALSE(tiles.empty());
      EXPECT_FALSE(panel.tool_preview_active);
    } else {
      EXPECT_TRUE(dirty_tiles().empty());
      EXPECT_TRUE(panel.tool_preview_active);
      EXPECT_FALSE(panel.dirty->resample_rects.empty());
      EXPECT_NE(panel.tool_blit_targets[0].canvases[1], preview_before);
    }
  }
  publish_optimization_target(settings::OptimizationTarget::Performance);
}

TEST_F(PaintBrushStrokes, UndoRestoresTheLayerByteForByte) {
  for (auto mode : {TextureSetDisplayMode::GpuForward, TextureSetDisplayMode::CpuDeferred}) {
    editor.model = before;
    set_mode(mode);
    auto end = stroke(brush);
    ASSERT_NE(end.record, nullptr);
    ASSERT_NE(editor.model, before);
    auto redo = end.record->restore(new_history_recorder("history.tool.paint_brush"), editor);
    EXPECT_TRUE(editor.model == before) << static_cast<int>(mode);
    ASSERT_NE(redo, nullptr);
  }
}

// Jobs sent before the shutdown are all painted when it returns.
TEST_F(PaintBrushStrokes, ThreeJobsThenShutdownPaintsAllThree) {
  set_mode(TextureSetDisplayMode::CpuDeferred);
  const ToolContext c = context();
  (void)update_paint_brush_tool(brush, c, sample(32, 32, PointerPhase::Down));
  ASSERT_NE(brush.stroke, nullptr);
  const std::shared_ptr<const BrushPass> pass = brush.stroke->stroke->pass;
  const model::Vec3f centres[] = {{-0.6f, -0.6f, 0}, {0.1f, 0.5f, 0}, {0.7f, -0.2f, 0}};
  for (const auto& centre : centres) {
    PaintStrokeJob job;
    job.dab.anchor_kind = BrushDab::kNoAnchor;
    job.dab.centre = centre;
    job.dab.radius = 0.05f;
    job.dab.flow = 1;
    job.dab.colours = {{0, 1, 0, 1}, {0, 1, 0, 1}};
    job.triangles = pass->geometry->triangles_near(centre, job.dab.radius);
    ASSERT_FALSE(job.triangles.empty());
    ASSERT_TRUE(brush.stroke->send([pass, job] { process_raster_cache_job(job, *pass, {}); }));
  }
  brush.stroke->shutdown();
  for (const auto& centre : centres) {
    const auto x = static_cast<std::uint64_t>((centre[0] + 1) * 0.5f * kLayerSide);
    const auto y = static_cast<std::uint64_t>((centre[1] + 1) * 0.5f * kLayerSide);
    const auto& data = std::get<model::CanvasStorage::Rgba32F>(canvas(2).value);
    const auto& texel = data.pages[0][y * kLayerSide + x];
    EXPECT_EQ(texel, (model::Rgba32FTexel{0, 1, 0, 1})) << centre[0];
  }

  // A flow that is not a number never reaches a texel.
  const Painted painted{canvas(1), canvas(2)};
  PaintStrokeJob nan_flow;
  nan_flow.dab.centre = {-0.3f, 0.3f, 0};
  nan_flow.dab.radius = 0.1f;
  nan_flow.dab.flow = NAN;
  nan_flow.dab.colours = {{0, 1, 0, 1}, {0, 1, 0, 1}};
  nan_flow.triangles = pass->geometry->triangles_near(nan_flow.dab.centre, nan_flow.dab.radius);
  process_raster_cache_job(nan_flow, *pass, {});
  EXPECT_TRUE((Painted{canvas(1), canvas(2)} == painted));
  brush.stroke.reset();
}

}  // namespace
}  // namespace orvel
