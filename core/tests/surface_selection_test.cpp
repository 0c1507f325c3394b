/*
 * Checks what selecting a surface sets in motion: select_surface changes the active index, files
 * an undo step, restarts the highlight, asks for new blits and fits the canvas plane to the
 * surface's texture set. The plane tests call sync_canvas_plane directly; it keeps the last size
 * and aspect in a key held by the caller and rebuilds the grid only when that key changes. One
 * test blocks the history folder on disk to show that selecting does not depend on it, and the
 * last covers dropping tool previews.
 */
#include "core/state/surface_selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "application/translation.h"
#include "editor_test_support.h"
#include "surface_fixture.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

model::TextureSet texture_set(std::int32_t width, std::int32_t height,
                              model::TextureSetUvAspectRatio aspect = model::TextureSetUvAspectRatio::Square) {
  model::TextureSet set;
  set.layers.resize(1);
  set.layers[0].resolution = {width, height};
  set.active_layer_idx = 0;
  set.reference_resolution = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  set.uv_aspect_ratio = aspect;
  return set;
}

// The plane's grid extent: the highest vertex position in x and y.
Vec2 plane_extent(const model::LiveMeshSurface& plane) {
  Vec2 e;
  for (const auto& p : plane.record.source_mesh.positions) e = {std::max(e.x, p[0]), std::max(e.y, p[1])};
  return e;
}

// Makes every record write of this process fail while alive: the run folder is moved aside
// and a plain file takes its place.
class BlockedHistory {
 public:
  // The root directory is dereferenced at once, so the history must have one before this is
  // constructed. aside_ is built from run_, which works because run_ is declared first.
  BlockedHistory() : run_(*history_root_directory()), aside_(run_.string() + ".aside") {
    fs::rename(run_, aside_);
    // The unnamed stream closes at the end of the statement, leaving a plain file under the
    // folder's name; no record can be created below a file.
    std::ofstream(run_) << "blocked";
  }
  ~BlockedHistory() {
    // The file must go first, since a directory cannot be renamed onto a plain file.
    fs::remove(run_);
    fs::rename(aside_, run_);
  }

 private:
  fs::path run_, aside_;
};

class SurfaceSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::single_panel(editor, model::ViewportSceneContent::Scene3d, 64, 32);
    editor.model.texture_sets.push_back(texture_set(2048, 1024));
    editor.texture_set_runtimes.resize(1);
    // Surface 0 shows texture set 0; surface 1, added next, has none, which gives the tests a
    // surface that leaves the plane empty.
    testing::add_quad(editor, 0, {-1, -1}, {1, 1}, true, 0);
    testing::add_quad(editor, 0, {-1, -1}, {1, 1});
  }
  PanelViewState& view() { return editor.panel_view_states[0]; }

  EditorState editor = testing::make_editor();
};

TEST_F(SurfaceSelection, EveryNewSelectionIsAnUndoStepAndEverySelectionRestartsTheHighlight) {
  view().dirty->tool_blit_pending = view().dirty->display_blit_pending = false;
  select_surface(editor, 0);
  EXPECT_EQ(editor.model.surfaces.active_surface_idx, 0u);
  EXPECT_EQ(editor.surface_runtimes[0].highlight_color, (model::U8Color{20, 100, 200, 200}));
  EXPECT_FLOAT_EQ(editor.surface_runtimes[0].highlight_strength, 0.6f);
  EXPECT_TRUE(view().dirty->tool_blit_pending);
  EXPECT_TRUE(view().dirty->display_blit_pending);
  // The canvas plane follows the surface's texture set: 2048 x 1024 gives 4 x 2 vertices.
  EXPECT_EQ(editor.placeholder.record.texture_set_idx, 0u);
  EXPECT_EQ(editor.placeholder.record.source_mesh.positions.size(), 8u);

  ASSERT_EQ(editor.history.undo.size(), 1u);
  EXPECT_EQ(editor.history.undo[0]->label(), core_text_or_key("history.surface.select"));

  // The surface already selected, as a double tap selects it: the highlight again, no step,
  // so quick clicks cannot crowd strokes out of the history.
  editor.surface_runtimes[0].highlight_strength = 0.1f;
  // Reselecting must not count as a change to the content either, so the version is compared as
  // well as the number of steps.
  const std::uint64_t version = editor.history.content_version();
  for (int i = 0; i < 3; ++i) select_surface(editor, 0);
  EXPECT_FLOAT_EQ(editor.surface_runtimes[0].highlight_strength, 0.6f);
  EXPECT_EQ(editor.history.undo.size(), 1u);
  EXPECT_EQ(editor.history.content_version(), version);

  // A surface without a texture set leaves an empty plane.
  select_surface(editor, 1);
  EXPECT_EQ(editor.placeholder.record.source_mesh.positions.size(), 0u);
  EXPECT_EQ(editor.placeholder.record.texture_set_idx, std::nullopt);
  EXPECT_EQ(editor.history.undo.size(), 2u);
}

TEST_F(SurfaceSelection, AFailedSceneRecordStillSelects) {
  view().dirty.reset();
  {
    // The inner scope lifts the block right after the selection, so the run folder is back in
    // place before the checks and later tests.
    BlockedHistory blocked;
    select_surface(editor, 1);
  }
  EXPECT_EQ(editor.model.surfaces.active_surface_idx, 1u);
  EXPECT_FLOAT_EQ(editor.surface_runtimes[1].highlight_strength, 0.6f);
  EXPECT_TRUE(editor.history.undo.empty());
  EXPECT_FALSE(view().dirty);  // a closed refresh state stays closed
}

TEST_F(SurfaceSelection, IndicesPastTheListChangeNothing) {
  select_surface(editor, 2);
  EXPECT_EQ(editor.model.surfaces.active_surface_idx, std::nullopt);
  EXPECT_TRUE(editor.history.undo.empty());
}

TEST(CanvasPlane, GridFollowsTheActiveLayerSize) {
  struct Case {
    std::int32_t width, height;
    std::size_t vertices;
  };
  // The counts fit one vertex per 512 texels on each side, with at least two: 2048 x 1024 gives 4
  // x 2 = 8, 1536 gives 3 x 3 = 9, and 512 would give 1 but is raised to 2, so it ends at 4 just
  // as 1024 does.
  for (const Case& c : {Case{2048, 1024, 8}, Case{1536, 1536, 9}, Case{1024, 1024, 4}, Case{512, 512, 4}}) {
    const std::vector<model::TextureSet> sets{texture_set(c.width, c.height)};
    model::LiveMeshSurface plane = model::LiveMeshSurface::create_empty();
    CanvasPlaneKey key;
    sync_canvas_plane(plane, key, 0, sets);
    EXPECT_EQ(plane.record.source_mesh.positions.size(), c.vertices) << c.width << " x " << c.height;
    EXPECT_EQ(key, (CanvasPlaneKey{c.width, c.height, 1.0f}));
    EXPECT_EQ(plane_extent(plane).y, 0.5f);  // square: as high as wide
  }
  // The reference resolution's aspect makes the plane height / width high.
  const std::vector<model::TextureSet> wide{texture_set(1000, 500, model::TextureSetUvAspectRatio::ReferenceResolution)};
  // The plane is 1 wide and 500 / 1000 = 0.5 high, centred on the origin, so its highest x is 0.5
  // and its highest y 0.25.
  model::LiveMeshSurface plane = model::LiveMeshSurface::create_empty();
  CanvasPlaneKey key;
  sync_canvas_plane(plane, key, 0, wide);
  EXPECT_EQ(plane_extent(plane).x, 0.5f);
  EXPECT_EQ(plane_extent(plane).y, 0.25f);
}

TEST(CanvasPlane, AnUnchangedKeyOnlySetsTheIndex) {
  const std::vector<model::TextureSet> sets{texture_set(1024, 1024), texture_set(1024, 1024)};
  model::LiveMeshSurface plane = model::LiveMeshSurface::create_empty();
  CanvasPlaneKey key;
  sync_canvas_plane(plane, key, 0, sets);
  // Holding on to this array lets the test see a rebuild: a new grid, even with equal values,
  // would have storage of its own.
  const auto positions = plane.record.source_mesh.positions;
  plane.runtime.source_dirty = false;
  sync_canvas_plane(plane, key, 1, sets);
  EXPECT_TRUE(plane.record.source_mesh.positions.shares_storage_with(positions));
  EXPECT_FALSE(plane.runtime.source_dirty);
  EXPECT_EQ(plane.record.texture_set_idx, 1u);

  // No usable active layer: an empty plane, the key's size cleared and its aspect kept.
  std::vector<model::TextureSet> no_layer{texture_set(1024, 1024)};
  no_layer[0].active_layer_idx = 3;
  sync_canvas_plane(plane, key, 0, no_layer);
  EXPECT_EQ(plane.record.source_mesh.positions.size(), 0u);
  EXPECT_EQ(key, (CanvasPlaneKey{0, 0, 1.0f}));
  // A zero-sized layer gives an empty plane without a texture set.
  const std::vector<model::TextureSet> empty_layer{texture_set(0, 256)};
  // The key still takes over the layer's size, 0 x 256, where the missing layer above gave 0 x 0.
  sync_canvas_plane(plane, key, 0, empty_layer);
  EXPECT_EQ(plane.record.source_mesh.positions.size(), 0u);
  EXPECT_EQ(plane.record.texture_set_idx, std::nullopt);
  EXPECT_EQ(key, (CanvasPlaneKey{0, 256, 1.0f}));
}

class CountedPreview final : public model::TextureSetPreviewGpu {
 public:
  explicit CountedPreview(int& drops) : drops_(drops) {}
  ~CountedPreview() override { ++drops_; }

 private:
  int& drops_;
};

TEST_F(SurfaceSelection, ToolPreviewResetSchedulesAWholePanelResample) {
  view().tool_preview_active = true;
  view().dirty->resample_rects.clear();
  view().dirty->tool_blit_pending = false;
  view().dirty->display_blit_pending = false;
  int drops = 0;
  editor.texture_set_runtimes[0].display_preview = std::make_unique<CountedPreview>(drops);
  **editor.texture_set_runtimes[0].display_tile_dirty->write() = BitVec(5);

  reset_tool_previews(editor);
  EXPECT_FALSE(view().tool_preview_active);
  EXPECT_EQ(view().dirty->resample_rects, model::DirtyRectList{view().whole_rect()});
  EXPECT_TRUE(view().dirty->tool_blit_pending);
  // Only the tool blit is requested; the display blit keeps the value it had.
  EXPECT_FALSE(view().dirty->display_blit_pending);
  EXPECT_EQ(drops, 1);
  // With the preview gone there is nothing left to update in part, so all five tiles have to be
  // marked dirty.
  BitVec all(5);
  all.fill(true);
  EXPECT_EQ(**editor.texture_set_runtimes[0].display_tile_dirty->read(), all);
}

}  // namespace
}  // namespace orvel
