#include "core/state/tool/paint_brush.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/model/expand_geometry.h"
#include "core/model/texture_set_runtime.h"
#include "core/state/tool/pending_paint.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "plane_stroke_support.h"
#include "record_failure_support.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

using model::TextureSetDisplayMode;

constexpr std::int32_t kLayerSide = 256;

// One colour everywhere: a slot image whose every texel is the same.
class SolidImage final : public BrushImage {
 public:
  explicit SolidImage(model::Color c) : c_(c) {}
  std::uint32_t width() const override { return 8; }
  std::uint32_t height() const override { return 8; }
  float aspect() const override { return 1.0f; }
  std::uint8_t sample_u8(std::uint32_t, std::uint32_t) const override {
    return static_cast<std::uint8_t>(c_.r * 255.0f);
  }
  model::Color sample_rgba(std::uint32_t, std::uint32_t) const override { return c_; }

 private:
  model::Color c_;
};
constexpr std::int32_t kPanelSide = 64;

// Scripted strokes over the plane (-1, -1) - (1, 1) seen whole by a 64 x 64 panel, painting a
// patterned 256 x 256 layer's ByteColor and FloatColor canvases. The surface mirrors across x.
class PaintBrushStrokes : public ::testing::Test, protected testing::PlaneStrokeScene {
 protected:
  void SetUp() override {
    enable_custom_domains({model::Color{0.8f, 0.2f, 0.1f, 1.0f}, model::Color{0.1f, 0.5f, 0.9f, 1.0f}});
    add_texture_set(testing::patterned_layer(editor.model, "Base", kLayerSide, kLayerSide, 7), "Body");

    surface.record = testing::tool_blit_plane();
    model::compute_expand_geometry(surface, editor.model.texture_sets, false);

    panel.render_size = {kPanelSide, kPanelSide};
    panel.blit_camera = testing::tool_blit_plane_camera(2.0f);
    panel.tool_blit_targets =
        testing::build_tool_blit_views(surface.record, panel.blit_camera, kPanelSide, kPanelSide,
                                       surface.record.symmetry.mirror_transforms(), layer(), &editor.model.domains);
    before = editor.model;
  }

  ToolContext context() {
    auto env = std::make_shared<ToolEnvironment>();
    env->radius = {0.12f, 0.12f, 0.12f};
    env->flow = 1.0f;
    env->viewport_size = {kPanelSide, kPanelSide};
    if (with_images) with_images(*env);
    ToolContext c = stroke_context(std::move(env), kLayerSide);
    c.layer_resolution = {static_cast<std::uint32_t>(layer().resolution[0]),
                          static_cast<std::uint32_t>(layer().resolution[1])};
    return c;
  }

  // The surface with its UVs moved by (du, dv) and a width x height layer: the tests of
  // tiling UVs. The panel's views and `before` are made afresh.
  void use_moved_uvs_on_layer(float du, float dv, std::int32_t width, std::int32_t height) {
    layer() = testing::patterned_layer(editor.model, "Base", width, height, 7);
    model::rebuild_display(editor.model.texture_sets[0], editor.texture_set_runtimes[0]);
    model::MeshSurface plane = testing::tool_blit_plane();
    std::vector<model::Vec2f> uvs(plane.source_mesh.uvs.span().begin(), plane.source_mesh.uvs.span().end());
    for (model::Vec2f& uv : uvs) uv = {uv[0] + du, uv[1] + dv};
    plane.source_mesh.uvs = model::SharedArray<model::Vec2f>(uvs);
    surface = model::LiveMeshSurface{};
    surface.record = std::move(plane);
    model::compute_expand_geometry(surface, editor.model.texture_sets, false);
    panel.tool_blit_targets =
        testing::build_tool_blit_views(surface.record, panel.blit_camera, kPanelSide, kPanelSide,
                                       surface.record.symmetry.mirror_transforms(), layer(), &editor.model.domains);
    before = editor.model;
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

  std::function<void(ToolEnvironment&)> with_images;  // the stroke's slot images
  model::Model before;
  ToolState state = make_tool_state(ToolVariant::PaintBrush);
  BrushSettings& brush = state.get<ToolVariant::PaintBrush>();
};

struct Painted {
  model::CanvasStorage byte_color;
  model::CanvasStorage float_color;
  bool operator==(const Painted&) const = default;
};

TEST_F(PaintBrushStrokes, ASingleClickLaysOneDabWithItsRecord) {
  for (auto mode : {TextureSetDisplayMode::GpuForward, TextureSetDisplayMode::CpuDeferred}) {
    set_mode(mode);
    const model::Model start = editor.model;
    const ToolContext c = context();
    EXPECT_FALSE(update_paint_brush_tool(brush, c, sample(30, 30, PointerPhase::Down)).is_finished());
    EXPECT_FALSE(update_paint_brush_tool(brush, c, sample(30, 30, PointerPhase::Hover)).is_finished());
    auto end = update_paint_brush_tool(brush, c, sample(30, 30, PointerPhase::Up));
    ASSERT_TRUE(end.is_finished());
    ASSERT_NE(end.record, nullptr);
    EXPECT_GT(static_cast<CanvasHistoryRecord&>(*end.record).tile_count(), 0u);
    EXPECT_EQ(brush.stroke, nullptr);
    EXPECT_NE(editor.model, start) << "the click painted nothing";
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

// A press that reaches a stroke whose release never came (a lost release) starts the new
// stroke on the same worker: the press returns while the earlier stroke's painting still runs,
// that painting lands before the new stroke's, and the new release waits for both. A worker
// that a failing job ended is replaced, so the new stroke still paints.
TEST_F(PaintBrushStrokes, APressDuringAnUnreleasedStrokeNeverWaitsForItsPainting) {
  struct Case {
    const char* name;
    bool worker_failed;
  };
  for (const Case& k : {Case{"worker busy", false}, Case{"worker ended by a failing job", true}}) {
    SCOPED_TRACE(k.name);
    editor.model = before;
    const ToolContext c = context();
    ASSERT_FALSE(update_active_tool(state, c, sample(20, 30, PointerPhase::Down)).is_finished());
    ASSERT_NE(brush.stroke, nullptr);
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<bool> held_done{false};
    ::testing::internal::CaptureStderr();
    if (k.worker_failed) {
      ASSERT_TRUE(brush.stroke->send([] { throw std::runtime_error("texel out of range"); }));
      while (brush.stroke->send([] {})) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      // Bounded, so that a press that waits fails the test instead of hanging it.
      ASSERT_TRUE(brush.stroke->send([gate, &held_done] {
        gate.wait_for(std::chrono::seconds(10));
        held_done = true;
      }));
    }
    EXPECT_FALSE(update_active_tool(state, c, sample(40, 30, PointerPhase::Down)).is_finished());
    EXPECT_FALSE(held_done.load()) << "the press waited for the earlier stroke's painting";
    open.set_value();
    const ToolUpdateOutcome end = update_active_tool(state, c, sample(40, 30, PointerPhase::Up));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(held_done.load(), !k.worker_failed) << "the release did not wait for the earlier painting";
    ASSERT_TRUE(end.is_finished());
    ASSERT_NE(end.record, nullptr);
    EXPECT_GT(static_cast<CanvasHistoryRecord&>(*end.record).tile_count(), 0u);
    EXPECT_NE(editor.model, before) << "the new stroke painted nothing";
    EXPECT_EQ(err.find("worker send failed"), std::string::npos) << err;
    EXPECT_EQ(err.find("texel out of range") != std::string::npos, k.worker_failed) << err;
  }
}

// A mouse click reads pressure 1 at the press and 0 at the release; whatever the pressure
// curves and the stabilizer, its dab is the one a full-pressure click lays (the outline's).
TEST_F(PaintBrushStrokes, AClickLaysItsDabAtTheHighestPressureItPressed) {
  struct Case {
    const char* name;
    ResponseCurve radius;
    ResponseCurve flow;
    std::uint32_t averaged_samples;  // 0: no stabilizer
  };
  const ResponseCurve linear{};
  const Case cases[] = {{"default curves", BrushInputDynamics{}.radius.value, BrushInputDynamics{}.flow.value, 0},
                        {"flow from 0", linear, linear, 0},
                        {"radius from half, flow from a tenth", ResponseCurve{0.33f, 0.6f, 0.66f, 0.8f, 0.5f, 1.0f},
                         ResponseCurve{0.33f, 0.4f, 0.66f, 0.7f, 0.1f, 1.0f}, 0},
                        {"averaged over four samples", linear, linear, 4}};
  auto click = [&](BrushSettings& tool, float release_pressure) {
    editor.model = before;
    const ToolContext c = context();
    EXPECT_FALSE(update_paint_brush_tool(tool, c, sample(30, 30, PointerPhase::Down)).is_finished());
    ToolSample up = sample(30, 30, PointerPhase::Up);
    up.pressure = release_pressure;
    return update_paint_brush_tool(tool, c, up);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ToolState reference_state = make_tool_state(ToolVariant::PaintBrush);
    BrushSettings& reference = reference_state.get<ToolVariant::PaintBrush>();
    reference.dynamics.radius.value = reference.dynamics.flow.value = ResponseCurve{0, 1, 0, 1, 1, 1};
    ASSERT_TRUE(click(reference, 1.0f).is_finished());
    const model::Model full = editor.model;
    ASSERT_NE(full, before);

    brush.dynamics.radius.value = k.radius;
    brush.dynamics.flow.value = k.flow;
    brush.stabilizer.enabled.value = k.averaged_samples > 0;
    brush.stabilizer.average_samples.value = k.averaged_samples;
    const ToolUpdateOutcome end = click(brush, 0.0f);
    ASSERT_TRUE(end.is_finished());
    ASSERT_NE(end.record, nullptr);
    EXPECT_GT(static_cast<CanvasHistoryRecord&>(*end.record).tile_count(), 0u);
    EXPECT_TRUE(editor.model == full) << "the click's dab is not the full-pressure one";
  }
}

// A tap that can lay no paint (no pressure under a flow curve that starts at 0) saves no
// tile: the dispatcher then pushes no undo step.
TEST_F(PaintBrushStrokes, ATapThatLaysNoPaintSavesNoTile) {
  const ToolContext c = context();
  ToolSample down = sample(30, 30, PointerPhase::Down), up = sample(30, 30, PointerPhase::Up);
  down.pressure = up.pressure = 0.0f;
  EXPECT_FALSE(update_paint_brush_tool(brush, c, down).is_finished());
  const ToolUpdateOutcome end = update_paint_brush_tool(brush, c, up);
  ASSERT_TRUE(end.is_finished());
  ASSERT_NE(end.record, nullptr);
  EXPECT_EQ(static_cast<CanvasHistoryRecord&>(*end.record).tile_count(), 0u);
  EXPECT_TRUE(editor.model == before);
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

// UVs from 10 to 11 across and -3 to -2 down, on a layer four history tiles wide: undo puts
// back every texel the stroke painted, and GpuForward marks every display tile it changed.
TEST_F(PaintBrushStrokes, OnTilingUvsUndoAndTheDisplayCoverEveryPaintedTile) {
  constexpr std::int32_t kWide = 1024, kHigh = 256;
  use_moved_uvs_on_layer(10.0f, -3.0f, kWide, kHigh);
  for (auto mode : {TextureSetDisplayMode::GpuForward, TextureSetDisplayMode::CpuDeferred}) {
    SCOPED_TRACE(static_cast<int>(mode));
    editor.model = before;
    set_mode(mode);
    clear_dirty_tiles();
    auto end = stroke(brush);
    ASSERT_NE(end.record, nullptr);

    const auto& now = std::get<model::CanvasStorage::Rgba32F>(canvas(2).value).pages[0];
    const auto& was =
        std::get<model::CanvasStorage::Rgba32F>(before.texture_sets[0].layers[0].domain_storages[2].canvas_storage()->value)
            .pages[0];
    std::set<std::size_t> history_columns, display_tiles;
    for (std::int32_t y = 0; y < kHigh; ++y) {
      for (std::int32_t x = 0; x < kWide; ++x) {
        if (now[y * kWide + x] == was[y * kWide + x]) continue;
        history_columns.insert(static_cast<std::size_t>(x / 256));
        display_tiles.insert(static_cast<std::size_t>((y / 128) * (kWide / 128) + x / 128));
      }
    }
    // The stroke crosses the layer: the case where column tiles were mistaken for tile 0.
    EXPECT_GE(history_columns.size(), 3u);
    if (mode == TextureSetDisplayMode::GpuForward) {
      const auto dirty = dirty_tiles();
      const std::set<std::size_t> marked(dirty.begin(), dirty.end());
      for (std::size_t tile : display_tiles) EXPECT_TRUE(marked.contains(tile)) << "display tile " << tile;
    }
    auto redo = end.record->restore(new_history_recorder("history.tool.paint_brush"), editor);
    EXPECT_TRUE(editor.model == before);
    ASSERT_NE(redo, nullptr);
  }
}

std::set<std::string> record_folders() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(*history_root_directory())) names.insert(e.path().filename().string());
  return names;
}

// Tiles that cannot be saved: the entry is given up at the first, the stroke paints on exactly
// as it would have, hands over no record, says so once and leaves no folder. (Under
// ThreadSanitizer this also shows that no tile is read again while the worker paints it.)
TEST_F(PaintBrushStrokes, TilesThatCannotBeSavedGiveTheEntryUpAndThePaintingGoesOn) {
  use_moved_uvs_on_layer(0.0f, 0.0f, 1024, 256);  // four history tiles across: new ones all along
  for (auto mode : {TextureSetDisplayMode::GpuForward, TextureSetDisplayMode::CpuDeferred}) {
    editor.model = before;
    set_mode(mode);
    ASSERT_NE(stroke(brush).record, nullptr);
    const Painted whole{canvas(1), canvas(2)};

    for (const int failing_from : {0}) {
      SCOPED_TRACE(static_cast<int>(mode) * 100 + failing_from);
      editor.model = before;
      const std::set<std::string> folders = record_folders();
      testing::StderrLines err;
      std::optional<testing::FileWritesFail> failing;
      const ToolContext c = context();
      int drag = 0;
      if (failing_from == 0) failing.emplace();
      EXPECT_FALSE(update_paint_brush_tool(brush, c, sample(10, 30, PointerPhase::Down)).is_finished());
      for (float x = 12; x < 54; x += 1.5f, ++drag) {
        if (drag == failing_from) failing.emplace();
        if (failing) {
          ASSERT_TRUE(failing->ok());
        }
        EXPECT_FALSE(update_paint_brush_tool(brush, c, sample(x, 30 + 0.2f * (x - 10), PointerPhase::Drag)).is_finished());
      }
      auto end = update_paint_brush_tool(brush, c, sample(54, 39, PointerPhase::Up));
      failing.reset();
      ASSERT_TRUE(end.is_finished());
      EXPECT_EQ(end.record, nullptr);
      EXPECT_TRUE(end.record_dropped);
      EXPECT_TRUE((Painted{canvas(1), canvas(2)} == whole));
      EXPECT_EQ(record_folders(), folders);
      std::size_t reported = 0;
      for (const std::string& line : err.lines()) reported += line.starts_with("History record not written, no undo step for ");
      EXPECT_EQ(reported, 1u);
    }
  }
}

// The rows of the FloatColor canvas the stroke changed: (first, last), or (-1, -1) for none.
std::pair<int, int> changed_rows(const model::CanvasStorage& now, const model::CanvasStorage& was) {
  const auto& a = std::get<model::CanvasStorage::Rgba32F>(now.value).pages[0];
  const auto& b = std::get<model::CanvasStorage::Rgba32F>(was.value).pages[0];
  std::pair<int, int> rows{-1, -1};
  for (int y = 0; y < kLayerSide; ++y)
    for (int x = 0; x < kLayerSide; ++x)
      if (!(a[y * kLayerSide + x] == b[y * kLayerSide + x])) {
        if (rows.first < 0) rows.first = y;
        rows.second = y;
        break;
      }
  return rows;
}

// Each stroke module switched on changes what the same scripted stroke paints.
TEST_F(PaintBrushStrokes, StrokeModulesShapeWhatTheStrokePaints) {
  enum class Expect { Nothing, OneDabAtThePress, NarrowerRows, OtherColours };
  struct Case {
    const char* name;
    TextureSetDisplayMode mode;
    std::function<void(BrushSettings&)> set;
    Expect expect;
  };
  const Case cases[] = {
      // The rope is longer than the stroke: the stabilized point never leaves the press, which
      // then paints as a click does.
      {"rope", TextureSetDisplayMode::GpuForward,
       [](BrushSettings& b) {
         b.stabilizer.enabled.value = true;
         b.stabilizer.rope_length.value = 100;
       },
       Expect::OneDabAtThePress},
      {"unselected", TextureSetDisplayMode::CpuDeferred, [this](BrushSettings&) {
         for (auto& t : surface.record.source_triangle_states) t.selected = 0;
       },
       Expect::Nothing},
      // Horizontal guide lines hold the slanted stroke on the row it started on.
      {"pattern", TextureSetDisplayMode::GpuForward,
       [](BrushSettings& b) {
         b.tracing_pattern.enabled.value = true;
         b.tracing_pattern.shape.value = TracingPatternShape::Lines;
         b.tracing_pattern.direction.value = TracingPatternDirection::Horizontal;
       },
       Expect::NarrowerRows},
      {"wet paint", TextureSetDisplayMode::GpuForward,
       [](BrushSettings& b) {
         b.wet_paint.enabled.value = true;
         b.wet_paint.mix.value = 1.0f;
       },
       Expect::OtherColours},
  };
  set_mode(TextureSetDisplayMode::GpuForward);
  ASSERT_NE(stroke(brush).record, nullptr);
  const Painted plain{canvas(1), canvas(2)};
  const model::CanvasStorage& base = *before.texture_sets[0].layers[0].domain_storages[2].canvas_storage();
  const auto plain_rows = changed_rows(canvas(2), base);
  ASSERT_GE(plain_rows.first, 0);

  const model::MeshSurface surface_before = surface.record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.model = before;
    surface.record = surface_before;
    set_mode(c.mode);
    panel.tool_preview_active = false;
    const model::CanvasStorage preview_before = panel.tool_blit_targets[0].canvases[1];
    ToolState fresh = make_tool_state(ToolVariant::PaintBrush);
    BrushSettings& tool = fresh.get<ToolVariant::PaintBrush>();
    c.set(tool);
    ASSERT_TRUE(stroke(tool).is_finished());
    const auto rows = changed_rows(canvas(2), base);
    switch (c.expect) {
      case Expect::Nothing:
        EXPECT_TRUE(editor.model == before);
        EXPECT_TRUE(panel.tool_blit_targets[0].canvases[1] == preview_before);
        break;
      case Expect::OneDabAtThePress:
        ASSERT_GE(rows.first, 0);
        EXPECT_GE(rows.first, plain_rows.first);
        EXPECT_LE(rows.second, plain_rows.second);
        EXPECT_LT(rows.second - rows.first, (plain_rows.second - plain_rows.first) * 2 / 3);
        break;
      case Expect::NarrowerRows:
        ASSERT_GE(rows.first, 0);
        EXPECT_LT(rows.second - rows.first, (plain_rows.second - plain_rows.first) * 2 / 3);
        break;
      case Expect::OtherColours:
        EXPECT_EQ(rows, plain_rows);
        EXPECT_FALSE((Painted{canvas(1), canvas(2)} == plain));
        break;
    }
  }
  surface.record = surface_before;
}

// The slot images the environment carries reach the texels in both display modes.
TEST_F(PaintBrushStrokes, SlotImagesShapeWhatTheStrokePaints) {
  const auto black = std::make_shared<SolidImage>(model::Color{0, 0, 0, 1});
  const auto green = std::make_shared<SolidImage>(model::Color{0, 1, 0, 1});
  enum class Expect { Nothing, GreenOnly };
  struct Case {
    const char* name;
    std::function<void(BrushSettings&)> set;
    std::function<void(ToolEnvironment&)> images;
    Expect expect;
  };
  const Case cases[] = {
      {"black tip", [](BrushSettings&) {}, [&](ToolEnvironment& e) { e.tip = black; }, Expect::Nothing},
      {"black stencil", [](BrushSettings& b) { b.influence.use_stencil.value = true; },
       [&](ToolEnvironment& e) { e.stencil = black; }, Expect::Nothing},
      {"black triplanar mask", [](BrushSettings& b) { b.influence.use_triplanar.value = true; },
       [&](ToolEnvironment& e) { e.triplanar_mask = black; }, Expect::Nothing},
      // Without the image the source would be the magenta and blue placeholder.
      {"green colour image",
       [](BrushSettings& b) { b.kernel.paint_color_source.value = PaintColorSource::Image; },
       [&](ToolEnvironment& e) { e.colour_images = {green, green}; }, Expect::GreenOnly},
      {"green stencil colour",
       [](BrushSettings& b) { b.kernel.paint_color_source.value = PaintColorSource::Stencil; },
       [&](ToolEnvironment& e) { e.colour_images = {green, green}; }, Expect::GreenOnly},
  };
  const model::CanvasStorage& base = *before.texture_sets[0].layers[0].domain_storages[2].canvas_storage();
  const auto& old_texels = std::get<model::CanvasStorage::Rgba32F>(base.value).pages[0];
  for (auto mode : {TextureSetDisplayMode::GpuForward, TextureSetDisplayMode::CpuDeferred}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " mode " << static_cast<int>(mode));
      editor.model = before;
      set_mode(mode);
      const model::CanvasStorage preview_before = panel.tool_blit_targets[0].canvases[2];
      ToolState fresh = make_tool_state(ToolVariant::PaintBrush);
      BrushSettings& tool = fresh.get<ToolVariant::PaintBrush>();
      c.set(tool);
      with_images = c.images;
      ASSERT_TRUE(stroke(tool).is_finished());
      with_images = nullptr;
      if (c.expect == Expect::Nothing) {
        EXPECT_TRUE(editor.model == before);
        EXPECT_TRUE(panel.tool_blit_targets[0].canvases[2] == preview_before);
        continue;
      }
      // Mixing green in raises green and lowers red and blue wherever the stroke went.
      const auto& now = std::get<model::CanvasStorage::Rgba32F>(canvas(2).value).pages[0];
      std::size_t changed = 0;
      for (std::size_t i = 0; i < std::size_t{kLayerSide} * kLayerSide; ++i) {
        if (now[i] == old_texels[i]) continue;
        ++changed;
        ASSERT_GE(now[i].g, old_texels[i].g) << i;
        ASSERT_LE(now[i].b, old_texels[i].b) << i;
      }
      EXPECT_GT(changed, 100u);
    }
  }
}

// The smudge and smooth brushes through the active tool's update, without a mirror.
class ScreenBrushStrokes : public PaintBrushStrokes {
 protected:
  void SetUp() override {
    PaintBrushStrokes::SetUp();
    surface.record.symmetry.axis = {false, false, false};
    set_mode(TextureSetDisplayMode::GpuForward);
  }
  // The panel's screen canvases from the layer as it is now; the model as the baseline.
  void take_baseline() {
    panel.tool_blit_targets = testing::build_tool_blit_views(surface.record, panel.blit_camera, kPanelSide, kPanelSide,
                                                             {Mat4::identity()}, layer(), &editor.model.domains);
    before = editor.model;
  }
  // A left-to-right stroke along the panel's middle row.
  ToolUpdateOutcome sweep(ToolState& tool) {
    const ToolContext c = context();
    EXPECT_FALSE(update_active_tool(tool, c, sample(12, 32, PointerPhase::Down)).is_finished());
    for (float x = 13; x < 44; x += 1.0f)
      EXPECT_FALSE(update_active_tool(tool, c, sample(x, 32, PointerPhase::Drag)).is_finished());
    return update_active_tool(tool, c, sample(44, 32, PointerPhase::Up));
  }
  model::Rgba32FTexel* float_texels() { return std::get<model::CanvasStorage::Rgba32F>(canvas(2).value).pages[0].data(); }
  void expect_undo_restores(ToolUpdateOutcome& end, const char* key) {
    ASSERT_TRUE(end.is_finished());
    ASSERT_NE(end.record, nullptr);
    EXPECT_GT(static_cast<CanvasHistoryRecord&>(*end.record).tile_count(), 0u);
    ASSERT_FALSE(editor.model == before);
    EXPECT_NE(end.record->restore(new_history_recorder(key), editor), nullptr);
    EXPECT_TRUE(editor.model == before);
  }
};

TEST_F(ScreenBrushStrokes, SmudgeDragsAnEdgeAlongTheStroke) {
  model::Rgba32FTexel* texels = float_texels();
  for (int y = 0; y < kLayerSide; ++y)
    for (int x = 0; x < kLayerSide; ++x)
      texels[y * kLayerSide + x] = x < kLayerSide / 2 ? model::Rgba32FTexel{1, 0, 0, 1} : model::Rgba32FTexel{0, 0, 1, 1};
  take_baseline();
  ToolState tool = make_tool_state(ToolVariant::SmudgeBrush);
  auto end = sweep(tool);
  // Red from the left half now lies past the edge on the stroke's row, and only near it.
  const int row = kLayerSide / 2;
  int reddened = 0;
  for (int x = kLayerSide / 2; x < kLayerSide; ++x) reddened += texels[row * kLayerSide + x].r > 0.05f ? 1 : 0;
  EXPECT_GT(reddened, 4);
  for (int x = kLayerSide / 2; x < kLayerSide; ++x) EXPECT_EQ(texels[8 * kLayerSide + x].r, 0.0f) << x;
  expect_undo_restores(end, "history.tool.smudge_brush");
}

// The screen brushes take the tip image too: a black tip moves and blurs nothing.
TEST_F(ScreenBrushStrokes, ABlackTipLeavesTheLayerAlone) {
  const auto black = std::make_shared<SolidImage>(model::Color{0, 0, 0, 1});
  for (ToolVariant variant : {ToolVariant::SmudgeBrush, ToolVariant::SmoothBrush}) {
    editor.model = before;
    take_baseline();
    with_images = [&](ToolEnvironment& e) { e.tip = black; };
    ToolState tool = make_tool_state(variant);
    EXPECT_TRUE(sweep(tool).is_finished());
    EXPECT_TRUE(editor.model == before) << static_cast<int>(variant);
  }
  with_images = nullptr;
}

// The summed difference between neighbouring texels of the stroke's band.
float band_variation(const model::Rgba32FTexel* t) {
  float sum = 0;
  for (int y = kLayerSide / 2 - 8; y < kLayerSide / 2 + 8; ++y)
    for (int x = 100; x < 150; ++x) {
      const auto& a = t[y * kLayerSide + x];
      const auto& b = t[y * kLayerSide + x + 1];
      sum += std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
    }
  return sum;
}

TEST_F(ScreenBrushStrokes, SmoothBlursUnderTheStroke) {
  take_baseline();
  const std::vector<model::Rgba32FTexel> far_before(float_texels(), float_texels() + 8 * kLayerSide);
  const float rough = band_variation(float_texels());
  ToolState tool = make_tool_state(ToolVariant::SmoothBrush);
  auto end = sweep(tool);
  EXPECT_LT(band_variation(float_texels()), rough * 0.8f);
  EXPECT_TRUE(std::equal(far_before.begin(), far_before.end(), float_texels())) << "rows far off the stroke";
  expect_undo_restores(end, "history.tool.smooth_brush");
}

// The world point of a pixel's texel centre worked out in doubles: where a GPU's own rounding
// of the same sum lands within an ulp or so.
model::Vec3f exact_texel_position(const ToolBlitPixel& px, const model::TriangleMesh& mesh) {
  const std::size_t t = px.triangle;
  double p[3][3], uv[3][2];
  for (std::size_t k = 0; k < 3; ++k) {
    const model::Vec3f& q = mesh.positions[mesh.indices[3 * t + k]];
    for (int i = 0; i < 3; ++i) p[k][i] = q[i];
    uv[k][0] = mesh.uvs[3 * t + k][0];
    uv[k][1] = mesh.uvs[3 * t + k][1];
  }
  const double ax = uv[1][0] - uv[0][0], ay = uv[1][1] - uv[0][1], bx = uv[2][0] - uv[0][0], by = uv[2][1] - uv[0][1];
  const double cx = px.uv[0] - uv[0][0], cy = px.uv[1] - uv[0][1];
  const double det = ax * by - ay * bx;
  double w1 = (cx * by - cy * bx) / det, w2 = (ax * cy - ay * cx) / det, w0 = 1.0 - w1 - w2;
  if (w0 < 0.0) {  // past corner 0's side: the pixel's own point
    w0 = px.barycentric[0];
    w1 = px.barycentric[1];
    w2 = 1.0 - w0 - w1;
  }
  model::Vec3f out;
  for (int i = 0; i < 3; ++i) out[i] = float(p[0][i] * w0 + p[1][i] * w1 + p[2][i] * w2);
  return out;
}

// The pixels keep no world positions: the preview works each out from the pixel's triangle and
// texel centre in floats. A table of dabs seen by a slanted perspective camera, painted once so
// and once at the exact texel centres, paints the same screen texels alike.
TEST_F(PaintBrushStrokes, PreviewPaintsAlikeFromWorkedOutAndExactTexelPositions) {
  model::Camera& camera = panel.blit_camera;
  camera.projection = model::ProjectionType::perspective(0.9f);
  camera.position = {0.7f, -1.6f, 2.1f};
  const Vec3 forward = normalize_or_zero(Vec3{-0.7f, 1.6f, -2.1f});
  camera.forward = {forward.x, forward.y, forward.z};
  camera.up = {0, 0, 1};
  panel.tool_blit_targets =
      testing::build_tool_blit_views(surface.record, camera, kPanelSide, kPanelSide,
                                     surface.record.symmetry.mirror_transforms(), layer(), &editor.model.domains);
  const ToolContext c = context();
  (void)update_paint_brush_tool(brush, c, sample(32, 32, PointerPhase::Down));
  ASSERT_NE(brush.stroke, nullptr);
  const std::shared_ptr<const BrushPass> pass = brush.stroke->stroke->pass;
  const StrokeGeometry& g = *pass->geometry;
  struct Case {
    model::Vec3f centre;
    float radius;
  };
  const Case cases[] = {{{0, 0, 0}, 0.3f}, {{-0.55f, 0.2f, 0}, 0.12f}, {{0.5f, -0.5f, 0}, 0.61f},
                        {{0.9f, 0.85f, 0}, 0.05f}, {{-0.2f, -0.7f, 0}, 0.25f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.centre[0] << ", " << k.centre[1] << " r " << k.radius);
    BrushDab dab;
    dab.anchor_kind = BrushDab::kNoAnchor;
    dab.centre = k.centre;
    dab.radius = k.radius;
    dab.flow = 1;
    dab.colours = {{0, 1, 0, 1}, {0, 1, 0, 1}};
    const auto kernel = prepare_dab_kernel(dab.shape());
    ASSERT_TRUE(kernel.has_value());
    std::size_t painted = 0;
    for (std::size_t v = 0; v < panel.tool_blit_targets.size(); ++v) {
      ToolBlitView worked_out = panel.tool_blit_targets[v];
      ToolBlitView exact = worked_out;
      for (std::int32_t row = 0; row < kPanelSide; ++row) {
        for (std::int32_t column = 0; column < kPanelSide; ++column) {
          paint_preview_pixel(*pass, *kernel, worked_out, column, row, {});
          const ToolBlitPixel* px = tool_blit_pixel_at(exact, column, row, g.source_triangle_count());
          if (!px) continue;
          SurfacePoint p;
          p.b0 = px->barycentric[0];
          p.b1 = px->barycentric[1];
          p.position = exact_texel_position(*px, surface.record.source_mesh);
          p.triangle = px->triangle;
          p.x = std::uint32_t(column);
          p.y = std::uint32_t(row);
          const model::Vec3f normal = g.source_normal(p.triangle, p.b0, p.b1);
          const float s = dab_strength(*pass, *kernel, p, normal);
          if (!(s > 0.0f)) continue;
          ++painted;
          for (std::size_t t = 0; t < pass->targets.size(); ++t)
            paint_canvas_texel(*pass, *kernel, t, exact.canvases[pass->targets[t].domain_index], p, normal, s);
        }
      }
      ASSERT_EQ(worked_out.canvases.size(), exact.canvases.size());
      for (std::size_t d = 0; d < exact.canvases.size(); ++d)
        EXPECT_TRUE(worked_out.canvases[d] == exact.canvases[d]) << "view " << v << " domain " << d;
    }
    EXPECT_GT(painted, 0u);
  }
  brush.stroke.reset();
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

// The dab painted texel by texel with the per-texel step, over every texel of its triangles
// as the rasteriser lists them: what the dab loop paints, give or take the rounding of the
// texel positions.
void paint_dab_per_texel(const BrushPass& pass, const PaintStrokeJob& job, std::int32_t side) {
  const StrokeGeometry& g = *pass.geometry;
  const auto kernel = prepare_dab_kernel(job.dab.shape());
  ASSERT_TRUE(kernel.has_value());
  for (std::uint32_t t : job.triangles) {
    model::Vec2f uv[3];
    g.uv_triangle(t, uv);
    const Vec3 v[3] = {g.query_positions[3 * t], g.query_positions[3 * t + 1], g.query_positions[3 * t + 2]};
    const Vec2 b[3] = {g.barycentrics[3 * t], g.barycentrics[3 * t + 1], g.barycentrics[3 * t + 2]};
    for (const TexelRecord& r : rasterize_triangle_to_texels(uv, side, side)) {
      const SurfacePoint p = surface_point_at(v, b, g.triangle_map[t], r);
      const model::Vec3f normal = g.source_normal(p.triangle, p.b0, p.b1);
      const float s = dab_strength(pass, *kernel, p, normal);
      if (!(s > 0.0f)) continue;
      for (std::size_t k = 0; k < pass.targets.size(); ++k)
        paint_canvas_texel(pass, *kernel, k, *pass.targets[k].canvas, p, normal, s);
    }
  }
}

// Row spans work the texel positions out from the texel coordinates, where the per-texel step
// reads the rasteriser's stepped weights, and the strengths and 8-bit levels with fewer and
// other roundings: a channel may cross a rounding (or dithering) edge. So the canvases may
// differ by one level of 255 (float canvases by 1/255) in any channel, but not lean one way:
// the mean difference stays far below a level.
::testing::AssertionResult within_one_level(const model::CanvasStorage& a, const model::CanvasStorage& b) {
  std::size_t channels = 0, differing = 0;
  float worst = 0.0f;
  double lean = 0.0;
  bool same_format = true;
  std::visit(
      [&](const auto& da) {
        using D = std::decay_t<decltype(da)>;
        const D* db = std::get_if<D>(&b.value);
        if (!db || db->pages.size() != da.pages.size()) {
          same_format = false;
          return;
        }
        for (std::size_t p = 0; p < da.pages.size(); ++p) {
          for (std::size_t i = 0; i < da.pages[p].size(); ++i) {
            const model::Color x = model::texel_color(da.pages[p][i]), y = model::texel_color(db->pages[p][i]);
            for (const float d : {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}) {
              worst = std::max(worst, std::fabs(d));
              lean += d;
              differing += d != 0.0f;
              ++channels;
            }
          }
        }
      },
      a.value);
  if (!same_format) return ::testing::AssertionFailure() << "formats or sizes differ";
  if (worst > 1.0f / 255.0f + 1e-6f) return ::testing::AssertionFailure() << "a channel differs by " << worst * 255.0f << " levels";
  // A few channels may all round one way at a colour's own half level (0.9 is 229.5 levels);
  // many must not.
  if (differing > 100 && std::fabs(lean) * 255.0 > 0.2 * static_cast<double>(differing))
    return ::testing::AssertionFailure() << "the " << differing << " differing channels of " << channels
                                         << " lean by " << lean * 255.0 << " levels in all";
  return ::testing::AssertionSuccess();
}

// Paints one dab of the given radius on side x side canvases of every format (or of the colour
// formats only, which the loop paints a row span at a time) under each of a table of settings,
// once through the dab loop (with the raster cache on or off) and once with the step run texel
// by texel, and expects the same canvases; those painted in row spans within one level.
void expect_loop_paints_as_step(std::int32_t side, float radius, bool cache_on, bool colour_only = false) {
  const model::LiveMeshSurface plane = testing::unmirrored_live_plane();
  const auto grey_tip = std::make_shared<SolidImage>(model::Color{0.6f, 0.6f, 0.6f, 1});
  const auto teal = std::make_shared<SolidImage>(model::Color{0.1f, 0.7f, 0.6f, 0.8f});

  struct Case {
    const char* name;
    std::function<void(BrushPass&)> set;
    bool spans = false;  // the plain round tip on colour layers alone is painted in row spans
  };
  const Case cases[] = {
      {"smooth", [](BrushPass&) {}, true},
      {"constant", [](BrushPass& p) { p.falloff.shape.value = FalloffShape::Constant; }, true},
      {"square root", [](BrushPass& p) { p.falloff.shape.value = FalloffShape::SquareRoot; }, true},
      {"sphere", [](BrushPass& p) { p.falloff.shape.value = FalloffShape::Sphere; }, true},
      {"power", [](BrushPass& p) { p.falloff.shape.value = FalloffShape::Power; }, true},
      {"sharp power, soft", [](BrushPass& p) {
         p.falloff.shape.value = FalloffShape::SharpPower;
         p.falloff.hardness.value = 0.0f;
       }, true},
      {"square tip", [](BrushPass& p) { p.falloff.roundness.value = 0.3f; }},
      {"dithered falloff", [](BrushPass& p) { p.falloff.effect.value = FalloffEffect::Dithered; }},
      {"tip image", [&](BrushPass& p) { p.tip = grey_tip.get(); }},
      {"multiply", [](BrushPass& p) { p.kernel.blend_mode.value = model::BlendMode::Multiply; }, true},
      {"overlay", [](BrushPass& p) { p.kernel.blend_mode.value = model::BlendMode::Overlay; }, true},
      {"erase", [](BrushPass& p) { p.kernel.surface_operation.value = SurfaceOperation::Erase; }, true},
      {"alpha lock", [](BrushPass& p) {
         auto env = std::make_shared<ToolEnvironment>();
         env->alpha_lock = true;
         p.environment = env;
       }},
      {"dithered writes", [](BrushPass& p) { p.dithering = {1, 1, 1, 1}; }, true},
      {"stencil", [&](BrushPass& p) {
         p.influence.use_stencil.value = true;
         p.influence_env.stencil = grey_tip.get();
         p.influence_env.view_projections = {model::Mat4f{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
         p.influence_env.viewport = {side, side};
       }},
      {"colour image", [&](BrushPass& p) {
         p.kernel.paint_color_source.value = PaintColorSource::Image;
         p.colour_images = {teal.get(), nullptr, teal.get(), nullptr};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<model::CanvasStorage> looped = testing::patterned_canvases(side, colour_only);
    std::vector<model::CanvasStorage> stepped = looped;
    const std::vector<model::CanvasStorage> was = looped;
    auto make = [&](std::vector<model::CanvasStorage>& canvases) {
      auto pass = std::make_shared<BrushPass>();
      pass->geometry = StrokeGeometry::of(plane.record, &plane.runtime);
      for (auto& canvas : canvases) pass->targets.push_back({&canvas, 1, 0, 0});
      pass->dithering = {0, 0, 0, 0};
      pass->environment = std::make_shared<ToolEnvironment>();
      const auto n = static_cast<std::uint32_t>(side);
      pass->cache = std::make_shared<RasterCache>(model::UVec2{n, n}, cache_on);
      c.set(*pass);
      return pass;
    };
    const auto loop_pass = make(looped);
    const auto step_pass = make(stepped);

    PaintStrokeJob job;
    job.dab.anchor_kind = BrushDab::kNoAnchor;
    job.dab.centre = {0.1f, -0.05f, 0};
    job.dab.normal = {0, 0, 1};
    job.dab.radius = radius;
    job.dab.flow = 0.6f;
    job.dab.seed = 77;
    job.dab.colours.assign(4, model::Color{0.9f, 0.4f, 0.2f, 0.7f});
    job.triangles = loop_pass->geometry->triangles_near(job.dab.centre, job.dab.radius);
    ASSERT_FALSE(job.triangles.empty());
    process_raster_cache_job(job, *loop_pass, {});
    paint_dab_per_texel(*step_pass, job, side);
    for (std::size_t k = 0; k < looped.size(); ++k) {
      if (colour_only && c.spans) {
        EXPECT_TRUE(within_one_level(looped[k], stepped[k])) << "target " << k;
      } else {
        EXPECT_TRUE(looped[k] == stepped[k]) << "target " << k;
      }
      EXPECT_FALSE(looped[k] == was[k]) << "target " << k << " unpainted";
    }
  }
}

// A stroke's worker keeps the surface's arrays themselves, not copies: starting a stroke on a
// large surface copies nothing, and the main thread may replace the surface meanwhile.
TEST(StrokeGeometryOf, SharesTheSurfaceArrays) {
  model::LiveMeshSurface plane;
  plane.record = testing::tool_blit_plane();
  model::compute_expand_geometry(plane, {}, false);
  const auto g = StrokeGeometry::of(plane.record, &plane.runtime);
  const model::ExpandedGeometry& e = plane.runtime.expanded;
  ASSERT_GT(g->triangle_count(), 0u);
  EXPECT_EQ(g->query_positions.data(), e.query_positions.data());
  EXPECT_EQ(g->triangle_map.data(), e.triangle_map.data());
  EXPECT_EQ(g->barycentrics.data(), e.barycentrics.data());
  EXPECT_EQ(g->source_positions.data(), plane.record.source_mesh.positions.data());
}

// The dab loop works out the tip, the influence, the canvas format and the texel rule once
// per dab; whatever the settings it must paint exactly what the step run texel by texel does.
TEST(PaintDabLoop, PaintsWhatThePerTexelStepPaints) { expect_loop_paints_as_step(64, 0.45f, true); }

// On a large layer each triangle holds rows of many texels, which the loop clips to the dab
// and paints several at a time: still exactly the per-texel step, from the cache or a scan.
TEST(PaintDabLoop, PaintsWhatThePerTexelStepPaintsOnALargeLayer) {
  for (bool cache_on : {true, false}) {
    SCOPED_TRACE(cache_on ? "cache on" : "cache off");
    expect_loop_paints_as_step(1024, 0.08f, cache_on);
  }
}

// The soft round dab of the default colour layer over a table of dabs (radii from a few
// texels to hundreds, near the layer's edges and across its seam of two triangles, faint and
// full flow, dithered or not): within one level of the per-texel step everywhere.
TEST(PaintDabLoop, RoundDabsPaintWithinOneLevelOfThePerTexelStep) {
  constexpr std::int32_t kSide = 1024;
  const model::LiveMeshSurface plane = testing::unmirrored_live_plane();
  struct Dab {
    float radius_texels, x, y, flow;
    bool dither;
  };
  const Dab dabs[] = {
      {3, 0.1f, -0.05f, 1.0f, true},   {20, 0.3f, 0.3f, 0.05f, true},   {20, -0.97f, 0.5f, 0.6f, false},
      {100, 0.0f, 0.0f, 0.05f, true},  {100, 0.9f, -0.9f, 1.0f, false}, {400, 0.2f, -0.1f, 0.05f, true},
      {37.5f, -0.4f, 0.41f, 0.3f, true},
  };
  for (const Dab& d : dabs) {
    SCOPED_TRACE(::testing::Message() << "r " << d.radius_texels << " at " << d.x << ", " << d.y);
    std::vector<model::CanvasStorage> looped = testing::patterned_canvases(kSide, true);
    std::vector<model::CanvasStorage> stepped = looped;
    const std::vector<model::CanvasStorage> was = looped;
    auto make = [&](std::vector<model::CanvasStorage>& canvases) {
      auto pass = std::make_shared<BrushPass>();
      pass->geometry = StrokeGeometry::of(plane.record, &plane.runtime);
      for (auto& canvas : canvases) pass->targets.push_back({&canvas, 1, 0, 0});
      pass->dithering.assign(canvases.size(), d.dither ? 1 : 0);
      pass->falloff.hardness.value = 0.5f;
      pass->environment = std::make_shared<ToolEnvironment>();
      pass->cache = std::make_shared<RasterCache>(model::UVec2{kSide, kSide}, true);
      return pass;
    };
    const auto loop_pass = make(looped);
    const auto step_pass = make(stepped);
    PaintStrokeJob job;
    job.dab.anchor_kind = BrushDab::kNoAnchor;
    job.dab.centre = {d.x, d.y, 0};
    job.dab.radius = d.radius_texels * 2.0f / kSide;
    job.dab.flow = d.flow;
    job.dab.seed = 5;
    job.dab.colours.assign(looped.size(), model::Color{0.7f, 0.3f, 0.2f, 1.0f});
    job.triangles = loop_pass->geometry->triangles_near(job.dab.centre, job.dab.radius);
    ASSERT_FALSE(job.triangles.empty());
    process_raster_cache_job(job, *loop_pass, {});
    paint_dab_per_texel(*step_pass, job, kSide);
    for (std::size_t k = 0; k < looped.size(); ++k) {
      EXPECT_TRUE(within_one_level(looped[k], stepped[k])) << "target " << k;
      EXPECT_FALSE(looped[k] == was[k]) << "target " << k << " unpainted";
    }
  }
}

// Colour layers alone are painted a row span at a time, large dabs in bands of rows on several
// tasks; a side that is not a multiple of 64 puts row spans across page ends.
TEST(PaintDabLoop, PaintsWhatThePerTexelStepPaintsInRowSpans) {
  for (std::int32_t side : {64, 1024, 1000}) {
    for (bool cache_on : {true, false}) {
      SCOPED_TRACE(::testing::Message() << side << (cache_on ? " cache on" : " cache off"));
      expect_loop_paints_as_step(side, side == 64 ? 0.45f : 0.08f, cache_on, true);
    }
  }
}

// Processors without AVX2 paint four texels at a time: the same canvases again.
TEST(PaintDabLoop, FourTexelsAtATimePaintWhatThePerTexelStepPaints) {
  allow_wide_texel_lanes(false);
  for (std::int32_t side : {64, 1000}) {
    SCOPED_TRACE(side);
    expect_loop_paints_as_step(side, side == 64 ? 0.45f : 0.08f, true);
  }
  allow_wide_texel_lanes(true);
}

// A surface of the given corners, with one UV per triangle corner, expanded as the program
// expands it.
model::LiveMeshSurface live_surface(std::vector<model::Vec3f> positions, std::vector<std::uint32_t> indices,
                                    std::vector<model::Vec2f> uvs) {
  model::LiveMeshSurface s;
  s.record.source_mesh.positions = model::SharedArray<model::Vec3f>(std::move(positions));
  s.record.source_triangle_states.assign(indices.size() / 3, {1, 1});
  s.record.source_mesh.indices = model::SharedArray<std::uint32_t>(std::move(indices));
  s.record.source_mesh.uvs = model::SharedArray<model::Vec2f>(std::move(uvs));
  s.record.symmetry.axis = {false, false, false};
  model::compute_expand_geometry(s, {}, false);
  return s;
}

// Large dabs are painted in bands of rows on several tasks, small ones on the calling thread:
// whichever, the canvases are the same bytes as when everything runs on one thread. The table
// has one flat plane, a fold of two planes side by side on the layer, and a plane whose faces
// are listed twice (painted twice, triangle by triangle), on layers whose sides are and are
// not multiples of 64.
TEST(PaintDabLoop, PaintsTheSameBytesOnAPoolAsOnOneThread) {
  const model::LiveMeshSurface flat = testing::unmirrored_live_plane();
  const model::LiveMeshSurface fold = live_surface(
      {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0}, {1, -1, 0.6f}, {1, 1, 0.6f}}, {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2},
      {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 0}, {0.5f, 1}, {0, 1}, {0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 0}, {1, 1}, {0.5f, 1}});
  const model::LiveMeshSurface twice = live_surface(
      {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3},
      {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
  struct Dab {
    const model::LiveMeshSurface* surface;
    std::int32_t side;
    float radius_texels, x, y, flow;
    bool dither;
  };
  const Dab dabs[] = {
      {&flat, 1024, 3, 0.1f, -0.05f, 1.0f, true},     {&flat, 1024, 20, 0.3f, 0.3f, 0.05f, true},
      {&flat, 1000, 60, -0.93f, 0.9f, 0.6f, false},   {&flat, 1024, 100, 0.0f, 0.0f, 0.3f, true},
      {&flat, 1000, 400, 0.2f, -0.1f, 0.05f, true},   {&flat, 1024, 300, 0.9f, -0.9f, 1.0f, false},
      {&fold, 1024, 150, 0.0f, 0.2f, 0.5f, true},     {&fold, 1000, 40, 0.05f, -0.5f, 0.8f, true},
      {&twice, 1024, 120, -0.2f, 0.3f, 0.4f, true},   {&twice, 1000, 12, 0.5f, 0.5f, 0.9f, false},
  };
  for (const Dab& d : dabs) {
    SCOPED_TRACE(::testing::Message() << "r " << d.radius_texels << " at " << d.x << ", " << d.y << " on "
                                      << (d.surface == &flat ? "flat" : d.surface == &fold ? "fold" : "twice") << " "
                                      << d.side);
    std::vector<model::CanvasStorage> pooled = testing::patterned_canvases(d.side, true);
    std::vector<model::CanvasStorage> alone = pooled;
    const std::vector<model::CanvasStorage> was = pooled;
    auto paint = [&](std::vector<model::CanvasStorage>& canvases, int threads) {
      auto pass = std::make_shared<BrushPass>();
      pass->geometry = StrokeGeometry::of(d.surface->record, &d.surface->runtime);
      for (auto& canvas : canvases) pass->targets.push_back({&canvas, 1, 0, 0});
      pass->dithering.assign(canvases.size(), d.dither ? 1 : 0);
      pass->falloff.hardness.value = 0.5f;
      pass->environment = std::make_shared<ToolEnvironment>();
      const auto n = static_cast<std::uint32_t>(d.side);
      pass->cache = std::make_shared<RasterCache>(model::UVec2{n, n}, true);
      PaintStrokeJob job;
      job.dab.anchor_kind = BrushDab::kNoAnchor;
      job.dab.centre = {d.x, d.y, 0};
      job.dab.radius = d.radius_texels * 2.0f / static_cast<float>(d.side);
      job.dab.flow = d.flow;
      job.dab.seed = 11;
      job.dab.colours.assign(canvases.size(), model::Color{0.2f, 0.6f, 0.9f, 1.0f});
      job.triangles = pass->geometry->triangles_near(job.dab.centre, job.dab.radius);
      ASSERT_FALSE(job.triangles.empty());
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
      process_raster_cache_job(job, *pass, {});
    };
    paint(pooled, 4);
    paint(alone, 1);
    for (std::size_t k = 0; k < pooled.size(); ++k) {
      EXPECT_TRUE(pooled[k] == alone[k]) << "target " << k;
      EXPECT_FALSE(pooled[k] == was[k]) << "target " << k << " unpainted";
    }
  }
}

// A saddle of n x n quads over (-1, -1) - (1, 1), its height 0.3 (x^2 - y^2), on two UV islands
// with a seam down its middle: the left half as it lies, the right half mirrored, elsewhere on
// the layer. Above its left half floats a patch of 4 x 4 quads whose UVs overlap the left
// island, so that their texels are painted twice.
model::LiveMeshSurface saddle_on_islands(int n) {
  std::vector<model::Vec3f> positions;
  std::vector<std::uint32_t> indices;
  std::vector<model::Vec2f> uvs;
  auto height = [](float x, float y) { return 0.3f * (x * x - y * y); };
  auto grid = [&](int quads, float x0, float y0, float size, float lift, auto&& uv_of) {
    const auto first = static_cast<std::uint32_t>(positions.size()), side = static_cast<std::uint32_t>(quads + 1);
    for (int j = 0; j <= quads; ++j)
      for (int i = 0; i <= quads; ++i) {
        const float x = x0 + size * static_cast<float>(i) / static_cast<float>(quads);
        const float y = y0 + size * static_cast<float>(j) / static_cast<float>(quads);
        positions.push_back({x, y, height(x, y) + lift});
      }
    for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(quads); ++j)
      for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(quads); ++i) {
        const std::uint32_t a = first + j * side + i;
        // The quad's corners in grid steps, so that both halves of the seam know their island.
        const float s = (static_cast<float>(i) + 0.5f) / static_cast<float>(quads);
        for (std::uint32_t v : {a, a + 1, a + side + 1, a, a + side + 1, a + side}) {
          indices.push_back(v);
          const std::uint32_t k = v - first;
          uvs.push_back(uv_of(static_cast<float>(k % side) / static_cast<float>(quads),
                              static_cast<float>(k / side) / static_cast<float>(quads), s));
        }
      }
  };
  grid(n, -1.0f, -1.0f, 2.0f, 0.0f, [](float s, float t, float middle) {
    return middle < 0.5f ? model::Vec2f{0.05f + 0.8f * s, 0.05f + 0.4f * t}
                         : model::Vec2f{0.95f - 0.8f * (s - 0.5f), 0.55f + 0.4f * t};
  });
  grid(4, -0.6f, -0.2f, 0.4f, 0.02f, [](float s, float t, float) { return model::Vec2f{0.3f + 0.2f * s, 0.2f + 0.1f * t}; });
  return live_surface(std::move(positions), std::move(indices), std::move(uvs));
}

// On a curved mesh every triangle has its own plane, and the dabs are painted through the
// stroke's map of texel positions, a row of texels at a time across triangle edges. A stroke
// of dabs of every size across the seam, over the doubled patch and at the layer's corner
// paints what painting each triangle on its own does (the raster cache off), within one level:
// no texel is left out or painted once more or less, on eight lanes and on four.
TEST(PaintDabLoop, DabsOnACurvedMeshPaintAsTriangleByTriangle) {
  constexpr std::int32_t kSide = 1024;
  const model::LiveMeshSurface saddle = saddle_on_islands(24);
  struct Dab {
    float radius_texels, x, y;
  };
  const Dab dabs[] = {{5, 0.0f, 0.1f},    {40, 0.01f, -0.3f}, {150, 0.0f, 0.0f},  {40, -0.45f, 0.0f},
                      {12, -0.42f, -0.05f}, {150, -0.5f, 0.1f}, {30, -0.97f, -0.97f}, {90, 0.6f, 0.7f}};
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
    allow_wide_texel_lanes(wide);
    std::vector<model::CanvasStorage> mapped = testing::patterned_canvases(kSide, true);
    std::vector<model::CanvasStorage> alone = mapped;
    const std::vector<model::CanvasStorage> was = mapped;
    auto make = [&](std::vector<model::CanvasStorage>& canvases, bool cache_on) {
      auto pass = std::make_shared<BrushPass>();
      pass->geometry = StrokeGeometry::of(saddle.record, &saddle.runtime);
      for (auto& canvas : canvases) pass->targets.push_back({&canvas, 1, 0, 0});
      pass->dithering.assign(canvases.size(), 1);
      pass->falloff.hardness.value = 0.5f;
      pass->environment = std::make_shared<ToolEnvironment>();
      pass->cache = std::make_shared<RasterCache>(model::UVec2{kSide, kSide}, cache_on);
      return pass;
    };
    const auto map_pass = make(mapped, true);
    const auto triangle_pass = make(alone, false);
    for (const Dab& d : dabs) {
      SCOPED_TRACE(::testing::Message() << "r " << d.radius_texels << " at " << d.x << ", " << d.y);
      PaintStrokeJob job;
      job.dab.anchor_kind = BrushDab::kNoAnchor;
      job.dab.centre = {d.x, d.y, 0.3f * (d.x * d.x - d.y * d.y)};
      job.dab.radius = d.radius_texels * 2.5f / kSide;  // a unit across is 0.4 of the layer's width
      job.dab.flow = 0.6f;
      job.dab.seed = 3;
      job.dab.colours.assign(mapped.size(), model::Color{0.8f, 0.2f, 0.5f, 1.0f});
      job.triangles = map_pass->geometry->triangles_near(job.dab.centre, job.dab.radius);
      ASSERT_FALSE(job.triangles.empty());
      process_raster_cache_job(job, *map_pass, {});
      process_raster_cache_job(job, *triangle_pass, {});
      for (std::size_t k = 0; k < mapped.size(); ++k)
        EXPECT_TRUE(within_one_level(mapped[k], alone[k])) << "target " << k;
    }
    for (std::size_t k = 0; k < mapped.size(); ++k) EXPECT_FALSE(mapped[k] == was[k]) << "target " << k << " unpainted";
    EXPECT_TRUE(map_pass->cache->surface_map) << "the dabs did not use the map";
  }
  allow_wide_texel_lanes(true);
}

// In GpuForward mode the stroke step only queues the painting: the display tiles are marked
// at once and held by the queued jobs, the texels change on the stroke's worker, and the upload
// reads the held tiles once the jobs are done.
TEST_F(PaintBrushStrokes, GpuForwardStepMarksTilesAndQueuesThePainting) {
  set_mode(TextureSetDisplayMode::GpuForward);
  clear_dirty_tiles();
  const ToolContext c = context();
  (void)update_paint_brush_tool(brush, c, sample(20, 30, PointerPhase::Down));
  ASSERT_NE(brush.stroke, nullptr);
  // Hold the worker until the step has returned.
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  ASSERT_TRUE(brush.stroke->send([gate] { gate.wait(); }));
  (void)update_paint_brush_tool(brush, c, sample(40, 30, PointerPhase::Drag));
  EXPECT_FALSE(dirty_tiles().empty());
  EXPECT_FALSE(pending_layer_paint().idle());
  EXPECT_TRUE(editor.model == before) << "painted on the calling thread";
  // The queued jobs hold the tiles they mark, so that the upload reads them only once painted.
  const void* display = editor.texture_set_runtimes[0].display_tile_dirty.get();
  const std::uint32_t count = static_cast<std::uint32_t>((*editor.texture_set_runtimes[0].display_tile_dirty->read())->size());
  const auto resolution = editor.texture_set_runtimes[0].display_resolution;
  const std::uint32_t columns = (resolution[0] + model::kDisplayTileSide - 1) / model::kDisplayTileSide;
  std::vector<bool> readable;
  pending_layer_paint().readable_tiles(display, columns, count, readable);
  for (std::size_t k : dirty_tiles()) EXPECT_FALSE(readable[k]) << k;
  open.set_value();
  pending_layer_paint().wait_idle();
  EXPECT_FALSE(editor.model == before);
  pending_layer_paint().readable_tiles(display, columns, count, readable);
  EXPECT_EQ(readable, std::vector<bool>(count, true));
  auto end = update_paint_brush_tool(brush, c, sample(40, 30, PointerPhase::Up));
  ASSERT_NE(end.record, nullptr);
  EXPECT_GT(static_cast<CanvasHistoryRecord&>(*end.record).tile_count(), 0u);
}

}  // namespace
}  // namespace orvel
