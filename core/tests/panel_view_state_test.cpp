/*
 * Checks how a panel view turns a fixed-point logical size into a render size and marks its
 * refresh state, and how a list of views follows the panel layout. A resize marks the whole panel
 * only when the render size changes and the refresh state exists; a state made later is seeded
 * from the current render size. Several tests clear rectangles or flags first, so that a later
 * value can only come from the call under test.
 */
#include "core/state/panel_view_state.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using settings::ViewportScale;

TEST(PanelViewState, ResizeByViewportScale) {
  struct Case {
    ViewportScale scale;
    std::int32_t width_q8;
    std::int32_t want;
  };
  // Widths are in 1/256 pixel: 256000 / 256 = 1000, which the scale then divides by 1, 2 or 4. A
  // width of 255 is less than one pixel and comes out as 0, so the fraction is cut, not rounded.
  const Case cases[] = {{ViewportScale::Full, 256000, 1000},
                        {ViewportScale::Half, 256000, 500},
                        {ViewportScale::Quarter, 256000, 250},
                        {static_cast<ViewportScale>(7), 256000, 250},  // acts as Quarter
                        {ViewportScale::Full, 255, 0}};
  for (const Case& c : cases) {
    PanelViewState view;
    view.viewport_scale = c.scale;
    view.resize(c.width_q8, 512, 2.0f);
    EXPECT_EQ(view.render_size[0], c.want) << c.width_q8;
    EXPECT_EQ(view.display_scale, 2.0f);
  }
}

TEST(PanelViewState, ResizeReportsRenderSizeChangesOnly) {
  PanelViewState view;
  // A new view starts with this flag set, so it is cleared to let the resize show that it sets it.
  view.dirty->tool_blit_pending = false;
  EXPECT_TRUE(view.resize(100 * 256, 50 * 256, 1.0f));
  EXPECT_EQ(view.logical_size, (std::array<std::int32_t, 2>{100, 50}));
  // A whole-panel reset of the refresh state.
  EXPECT_EQ(view.dirty->resample_rects, (model::DirtyRectList{{0, 0, 100, 50}}));
  EXPECT_EQ(view.dirty->upload_rects, (model::DirtyRectList{{0, 0, 100, 50}}));
  EXPECT_TRUE(view.dirty->tool_blit_pending);

  // Same render size from another logical size (fraction lost) and scale: false, scale kept.
  view.dirty->resample_rects.clear();
  // 25800 / 256 is 100.78, cut to 100, so the render size stays 100 x 50.
  EXPECT_FALSE(view.resize(100 * 256 + 200, 50 * 256, 3.0f));
  EXPECT_EQ(view.display_scale, 3.0f);
  EXPECT_TRUE(view.dirty->resample_rects.empty());
}

TEST(PanelViewState, NewViewAndDirtyRectLifecycle) {
  PanelViewState view;
  ASSERT_TRUE(view.dirty);
  EXPECT_TRUE(view.dirty->resample_rects.empty());
  EXPECT_TRUE(view.dirty->tool_blit_pending && view.dirty->display_blit_pending);
  EXPECT_EQ(view.view_zoom, 200.0f);

  // init keeps existing rectangles and flags
  view.dirty->resample_rects = {{1, 2, 3, 4}};
  view.dirty->display_blit_pending = false;
  view.init_dirty_rects();
  EXPECT_EQ(view.dirty->resample_rects, (model::DirtyRectList{{1, 2, 3, 4}}));
  EXPECT_FALSE(view.dirty->display_blit_pending);

  view.clear_dirty_rects();
  EXPECT_FALSE(view.dirty);
  view.resize(64 * 256, 32 * 256, 1.0f);  // no refresh state: nothing to reset
  EXPECT_FALSE(view.dirty);
  // The resize above still stored its render size, so the new state covers 64 x 32 with both flags
  // set.
  view.init_dirty_rects();
  EXPECT_EQ(view.dirty->upload_rects, (model::DirtyRectList{{0, 0, 64, 32}}));
  EXPECT_TRUE(view.dirty->tool_blit_pending && view.dirty->display_blit_pending);
}

TEST(PanelViewState, SyncRebuildsViewsWhenThePanelCountChanges) {
  model::PanelLayout layout;
  layout.panels.resize(2);
  layout.panels[0].camera_3d.camera.position = {1, 2, 3};
  layout.panels[1].content = model::ViewportSceneContent::Uv2d;
  layout.panels[1].camera_2d.camera = {{4, 5}, {0, -1}, 2.5f};

  std::vector<PanelViewState> views(1);
  views[0].uv_buffer.resize(16);
  views[0].render_size = {4, 4};
  sync_panel_view_states(layout, views);  // Single: one view, kept
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].uv_buffer.size(), 16u);
  EXPECT_EQ(views[0].blit_camera.position, (model::Vec3f{1, 2, 3}));

  layout.distribution = model::PanelDistribution::Split;
  sync_panel_view_states(layout, views);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_TRUE(views[0].uv_buffer.empty());  // rebuilt from defaults
  EXPECT_EQ(views[0].render_size, (std::array<std::int32_t, 2>{0, 0}));
  // The 2D camera becomes an orthographic one: its centre (4, 5) and up (0, -1) gain a zero z, 2.5
  // passes through as the projection parameter, and the view looks down -z.
  const model::Camera& c = views[1].blit_camera;
  EXPECT_FALSE(c.projection.is_perspective());
  EXPECT_EQ(c.projection.parameter(), 2.5f);
  EXPECT_EQ(c.position, (model::Vec3f{4, 5, 0}));
  EXPECT_EQ(c.up, (model::Vec3f{0, -1, 0}));
  EXPECT_EQ(c.forward, (model::Vec3f{0, 0, -1}));
  EXPECT_EQ(c.near, 0.0f);
  EXPECT_EQ(c.far, 1.0f);
}

TEST(PanelViewState, ClearToolPreviewsResamplesWithoutTouchingFlags) {
  std::vector<PanelViewState> views(2);
  for (PanelViewState& v : views) {
    v.resize(10 * 256, 10 * 256, 1.0f);
    v.tool_preview_active = true;
    v.dirty->resample_rects.clear();
    v.dirty->tool_blit_pending = false;
  }
  // One view has no refresh state; its preview flag must still be cleared without making a state
  // for it.
  views[1].dirty.reset();
  std::vector<model::TextureSetRuntime> texture_sets(2);
  texture_sets[1].display_preview = std::make_unique<model::TextureSetPreviewGpu>();
  clear_tool_previews(views, texture_sets);
  EXPECT_FALSE(views[0].tool_preview_active || views[1].tool_preview_active);
  EXPECT_FALSE(texture_sets[1].display_preview);
  EXPECT_EQ(views[0].dirty->resample_rects, (model::DirtyRectList{{0, 0, 10, 10}}));
  EXPECT_FALSE(views[0].dirty->tool_blit_pending);
  EXPECT_FALSE(views[1].dirty);
}

}  // namespace
}  // namespace orvel
