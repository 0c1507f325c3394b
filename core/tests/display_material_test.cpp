// The display blit's CPU half: which stacks and surfaces a panel uses, the material
// resampling of dirty rectangles, and the panel bookkeeping when no GPU is there.

#include "core/state/viewport/display_blit.h"

#include <gtest/gtest.h>

#include "core/model/canvas_storage.h"
#include "core/state/editor_frame_update.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/viewport/release_while_resting.h"

namespace orvel {
namespace {

using model::DomainStorage;
using model::TextureSetDisplayMode;

// The colour sits in slot 1 as a constant, so every sample of the layer gives the same colour
// whatever the UV. Tests that sample it must set their colour domain to 1 to match; slot 0 stays
// disabled.
model::CanvasLayer layer_of(model::Color c, bool visible = true) {
  model::CanvasLayer layer;
  layer.resolution = {1, 1};
  layer.visible = visible;
  layer.domain_storages = {DomainStorage::disabled(), DomainStorage::constant(c)};
  return layer;
}

// The active index is stored unchecked, so a test can hand in one beyond the layers, such as 5 for
// a set with a single layer.
model::TextureSet set_of(TextureSetDisplayMode mode, std::vector<model::CanvasLayer> layers,
                         std::optional<model::Index> active) {
  model::TextureSet set;
  set.display_mode = mode;
  set.layers = std::move(layers);
  set.active_layer_idx = active;
  return set;
}

// One opaque red layer as the only sampled stack, with the colour domain in slot 1.
struct RedStack {
  model::CanvasLayer layer = layer_of({1, 0, 0, 1});
  LayerSampleStack stack;
  DisplayDomains domains;
  RedStack() {
    stack.items.push_back(LayerSampleItem::of_layer(layer));
    domains.color = 1;
  }
  RedStack(const RedStack&) = delete;  // the stack points at the layer
};

TEST(DisplayMaterial, RectanglePartlyOutsideIsSampledInsideOnlyAndListedAsGiven) {
  PanelViewState view;
  view.buffer_size = {4, 3};
  // All 12 pixels (4 x 3) carry the same UV entry, so only the rectangles decide which of them
  // turn red.
  view.uv_buffer.assign(12, pack_display_uv(0, 0.5f, 0.5f));
  view.material_buffer.assign(12, DisplayPixel{});
  const RedStack red;
  DirtyRects dirty;
  // Rectangles are x, y, width, height. The first spans x from -2 up to 2 and y from 1 up to 6, so
  // it hangs over the left and lower edges; the second has width 0.
  dirty.resample_rects = {{-2, 1, 4, 5}, {1, 0, 0, 3}};  // the second one is empty
  dirty.upload_rects = {};

  resample_display_material(view, dirty, {&red.stack, 1}, 1, red.domains);
  EXPECT_TRUE(dirty.resample_rects.empty());
  // A sampled rectangle moves from the resample list to the upload list with its original,
  // unclipped numbers, so the upload side has to clip for itself. The empty one is dropped instead
  // of being passed on.
  EXPECT_EQ(dirty.upload_rects, (model::DirtyRectList{{-2, 1, 4, 5}}));
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) {
      // Clipped to the 4 x 3 buffer, the rectangle covers x 0 to 1 and y 1 to 2, which makes four
      // red pixels.
      const bool inside = x < 2 && y >= 1;
      EXPECT_EQ(view.material_buffer[x + 4 * y].color[0], inside ? 65535 : 0) << x << "," << y;
    }
  }

  // With no texture set at all, any non-empty rectangle zeroes the whole buffer.
  dirty.resample_rects = {{0, 0, 1, 1}};
  // The four red pixels of the first call are still in the buffer and this 1 x 1 rectangle touches
  // none of them, so the loop below shows that the clearing reaches beyond the rectangle.
  resample_display_material(view, dirty, {}, 0, red.domains);
  for (const DisplayPixel& p : view.material_buffer) EXPECT_EQ(p.color[0], 0);
}

// At rest the sampled material is given back unless a rectangle still waits to be sampled or
// uploaded; the next resample makes it again at the buffer's size.
TEST(DisplayMaterial, TheMaterialIsGivenBackAtRestOnlyWhenNoRectangleWaits) {
  struct Case {
    const char* name;
    std::optional<DirtyRects> dirty;
    bool kept;
  };
  DirtyRects resample, upload;
  resample.resample_rects = {{0, 0, 1, 1}};
  upload.upload_rects = {{0, 0, 1, 1}};
  const Case cases[] = {
      {"a resample waits", resample, true},
      {"an upload waits", upload, true},
      {"nothing waits", DirtyRects{}, false},
      {"no refresh state", std::nullopt, false},
  };
  std::vector<PanelViewState> views(1);
  PanelViewState& view = views[0];
  view.buffer_size = {4, 3};
  view.uv_buffer.assign(12, pack_display_uv(0, 0.5f, 0.5f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled anew for each case, since a case that releases the buffer would leave the next one
    // nothing to keep or release.
    view.material_buffer.assign(12, DisplayPixel{});
    view.dirty = c.dirty;
    release_while_resting(views);
    // Capacity is checked rather than size, because clearing a vector empties it but keeps its
    // memory.
    EXPECT_EQ(view.material_buffer.capacity(), c.kept ? 12u : 0u);
  }

  const RedStack red;
  DirtyRects dirty;
  dirty.resample_rects = {{1, 1, 2, 2}};
  // The last case left the material buffer without memory, so this call has to size it to 4 x 3 =
  // 12 pixels before it writes. The UV buffer was not released and is used as it is.
  resample_display_material(view, dirty, {&red.stack, 1}, 1, red.domains);
  ASSERT_EQ(view.material_buffer.size(), 12u);
  // The rectangle covers x and y from 1 to 2. Pixels are stored row by row, so its first corner is
  // index 1 + 4 * 1 = 5 and its last is 2 + 4 * 2 = 10.
  EXPECT_EQ(view.material_buffer[1 + 4 * 1].color[0], 65535);
  EXPECT_EQ(view.material_buffer[2 + 4 * 2].color[0], 65535);
}

TEST(DisplayMaterial, StacksPutACheckerUnderCpuSetsAndThePreviewInPlaceOfTheActiveLayer) {
  EditorState editor("orv", nullptr);
  editor.model.texture_sets = {
      set_of(TextureSetDisplayMode::CpuDeferred,
             {layer_of({1, 0, 0, 1}), layer_of({0, 1, 0, 1}, false), layer_of({0, 0, 1, 1})}, 2),
      set_of(TextureSetDisplayMode::GpuForward, {layer_of({1, 1, 1, 1})}, 5)};
  editor.model.surfaces.surfaces.resize(1);
  // The active surface uses set 0, which makes set 0 the target of the tool preview further down.
  editor.model.surfaces.surfaces[0].texture_set_idx = 0;
  editor.model.surfaces.active_surface_idx = 0;
  PanelViewState view;

  using Kind = LayerSampleItem::Kind;
  auto kinds = [](const LayerSampleStack& s) {
    std::vector<Kind> out;
    for (const LayerSampleItem& i : s.items) out.push_back(i.kind);
    return out;
  };
  std::vector<LayerSampleStack> stacks =
      display_layer_stacks(editor, view, model::ViewportSceneContent::Scene3d);
  ASSERT_EQ(stacks.size(), 2u);
  // Three layers give only two items after the checker because the hidden middle one is skipped.
  // Item 2 is therefore layer 2 here, but item and layer indexes do not match in general.
  EXPECT_EQ(kinds(stacks[0]), (std::vector<Kind>{Kind::Checker, Kind::Layer, Kind::Layer}));
  // Items point into the editor's own layers, so a stack is valid only while those layer vectors
  // are neither resized nor replaced.
  EXPECT_EQ(stacks[0].items[2].layer, &editor.model.texture_sets[0].layers[2]);
  EXPECT_EQ(stacks[0].active->layer, &editor.model.texture_sets[0].layers[2]);
  EXPECT_EQ(kinds(stacks[1]), (std::vector<Kind>{Kind::Layer}));
  EXPECT_FALSE(stacks[1].active);  // index out of range

  // A tool preview: the target set's active layer is sampled from the panel's first view.
  view.tool_preview_active = true;
  view.tool_blit_targets.push_back(ToolBlitView::fresh(1, 1));
  stacks = display_layer_stacks(editor, view, model::ViewportSceneContent::Scene3d);
  EXPECT_EQ(kinds(stacks[0]), (std::vector<Kind>{Kind::Checker, Kind::Layer, Kind::Preview}));
  // The preview item points into the panel's target list, so growing that list afterwards would
  // leave the stack dangling.
  EXPECT_EQ(stacks[0].items[2].view, &view.tool_blit_targets[0]);
  EXPECT_EQ(stacks[0].active->kind, Kind::Preview);
  // A reference board has no tool target.
  stacks = display_layer_stacks(editor, view, model::ViewportSceneContent::ReferenceBoard);
  // The preview flag and its target are still set on the view; the content kind alone brings the
  // plain layer back.
  EXPECT_EQ(kinds(stacks[0]), (std::vector<Kind>{Kind::Checker, Kind::Layer, Kind::Layer}));
}

TEST(DisplayMaterial, SurfaceListKeepsShownSurfacesLessGpuForwardOnes) {
  EditorState editor("orv", nullptr);
  editor.model.texture_sets = {set_of(TextureSetDisplayMode::CpuDeferred, {}, std::nullopt),
                               set_of(TextureSetDisplayMode::GpuForward, {}, std::nullopt)};
  // One surface for each case: a CPU set, a GpuForward set, no set at all, an index beyond the two
  // sets, and a CPU set whose surface gets hidden below.
  const std::optional<model::Index> sets[] = {0, 1, std::nullopt, 9, 0};
  for (auto s : sets) {
    editor.model.surfaces.surfaces.emplace_back().texture_set_idx = s;
    // Surfaces and their runtimes are matched by index, so both lists must grow together; the
    // hidden runtime 4 belongs to surface 4.
    editor.surface_runtimes.emplace_back();
  }
  editor.surface_runtimes[4].visible = false;
  std::vector<std::optional<std::size_t>> got;
  for (const DisplayBlitSurface& s : display_blit_surfaces(editor, model::ViewportSceneContent::Scene3d))
    got.push_back(s.texture_set);
  // Surface 1 drops out for its GpuForward set and surface 4 for being hidden. Index 9 is passed
  // through although no such set exists, so users of the list must check it against the number of
  // sets.
  EXPECT_EQ(got, (std::vector<std::optional<std::size_t>>{0, std::nullopt, 9}));

  const auto uv = display_blit_surfaces(editor, model::ViewportSceneContent::Uv2d);
  ASSERT_EQ(uv.size(), 1u);
  // UV content shows the editor's placeholder runtime, not the five document surfaces.
  EXPECT_EQ(uv[0].runtime, &editor.placeholder.runtime);
  EXPECT_TRUE(display_blit_surfaces(editor, model::ViewportSceneContent::ReferenceBoard).empty());
}

TEST(DisplayMaterial, WithoutARendererTheRectanglesAndTheBlitStayPending) {
  EditorState editor("orv", nullptr);
  editor.settings = settings::make_shared_settings({});
  editor.settings->borrow_mut()->performance.viewport_scale.value = settings::ViewportScale::Half;
  GpuContext no_renderer;
  ASSERT_FALSE(editor.panel_view_states.empty());
  PanelViewState& view = editor.panel_view_states[0];
  view.resize(4 << 8, 2 << 8, 1.0f);
  view.init_dirty_rects();

  int framed = 0;
  DisplayBlitHooks hooks;
  hooks.first_framing = [&](EditorState&) { ++framed; };
  EXPECT_TRUE(render_display_blit(editor, no_renderer, hooks));
  EXPECT_EQ(framed, 1);
  // The scale comes from the settings and is copied to the panel during the call, even with no
  // renderer.
  EXPECT_EQ(view.viewport_scale, settings::ViewportScale::Half);
  EXPECT_EQ(view.buffer_size, (std::array<std::int32_t, 2>{4, 2}));
  // No renderer filled the UV buffer, so all 4 x 2 = 8 entries still say that no surface is there.
  EXPECT_EQ(view.uv_buffer, std::vector<DisplayUvPair>(8, DisplayUvPair{kNoSurfaceIndex, 0}));
  EXPECT_EQ(view.material_buffer.size(), 8u);
  ASSERT_TRUE(view.dirty);
  EXPECT_TRUE(view.dirty->display_blit_pending);
  EXPECT_FALSE(view.dirty->tool_blit_pending);
  // The rectangle for the whole 4 x 2 buffer stays in the resample list, so a later call with a
  // renderer still finds the work to do.
  EXPECT_EQ(view.dirty->resample_rects, (model::DirtyRectList{{0, 0, 4, 2}}));

  // Nothing to resample and no blit pending: the panel is left alone, also while a modal runs.
  view.dirty->resample_rects.clear();
  view.dirty->display_blit_pending = false;
  view.dirty->tool_blit_pending = true;
  editor.modal->state = InteractionModal::kStroke;
  EXPECT_FALSE(render_display_blit(editor, no_renderer, hooks));
  // The count is still 1, so the framing hook did not run again for a panel with nothing to do.
  EXPECT_EQ(framed, 1);
  EXPECT_TRUE(view.dirty->tool_blit_pending);
}

TEST(DisplayMaterial, FrameSeamNeedsAGpuContext) {
  EditorState editor("orv", nullptr);
  EditorFrameServices services;
  services.render_display_blit = render_frame_display_blit;
  // An empty frame context has no GPU context, so the seam returns before it touches a panel; the
  // UV buffer checked below was never even sized.
  EXPECT_FALSE(services.render_display_blit(editor, FrameContext{}));
  ASSERT_FALSE(editor.panel_view_states.empty());
  EXPECT_TRUE(editor.panel_view_states[0].uv_buffer.empty());
}

TEST(DisplayMaterial, DurationsReadLikeDebugText) {
  EXPECT_EQ(duration_debug_text(0), "0ns");
  EXPECT_EQ(duration_debug_text(999), "999ns");
  // The unit is the largest one that gives at least 1, and trailing zeros of the fraction are cut:
  // 1'500'000 ns reads 1.5ms, while 2'000'000'001 ns needs all nine decimals.
  EXPECT_EQ(duration_debug_text(250'000), "250\u00b5s");
  EXPECT_EQ(duration_debug_text(1'500'000), "1.5ms");
  EXPECT_EQ(duration_debug_text(1'234'567), "1.234567ms");
  EXPECT_EQ(duration_debug_text(2'000'000'001), "2.000000001s");
}

}  // namespace
}  // namespace orvel
