/*
 * Keeps the per-panel view state in step with the panel layout and marks what has to be redrawn. A
 * size change or newly created dirty state marks the whole view, and ending a tool preview adds
 * the whole view to the resample list.
 */
#include "core/state/panel_view_state.h"

namespace orvel {

bool PanelViewState::resize(std::int32_t width_q8, std::int32_t height_q8, float scale) {
  display_scale = scale;
  int level = static_cast<int>(viewport_scale);
  if (level > 2) level = 2;
  // Sizes come in 8.8 fixed point, and each level halves them: 1920 pixels arrive as 491520, and
  // level 1 gives 960.
  const std::array<std::int32_t, 2> size{(width_q8 >> level) >> 8, (height_q8 >> level) >> 8};
  if (size == render_size) return false;
  render_size = size;
  logical_size = {width_q8 >> 8, height_q8 >> 8};
  if (dirty) reset_dirty_rects();
  return true;
}

PanelViewState& PanelViewState::init_dirty_rects() {
  // Existing rects are kept, so repeated calls do not force a full redraw.
  if (!dirty) {
    dirty.emplace();
    reset_dirty_rects();
  }
  return *this;
}

// Needs `dirty` to hold a value; both callers make sure of it.
void PanelViewState::reset_dirty_rects() {
  const model::DirtyRect whole = whole_rect();
  dirty->resample_rects.assign(1, whole);
  dirty->upload_rects.assign(1, whole);
  dirty->tool_blit_pending = true;
  dirty->display_blit_pending = true;
  dirty->resample_reported = false;
}

model::Camera panel_blit_camera(const model::Panel& panel) {
  if (panel.content == model::ViewportSceneContent::Scene3d) return panel.camera_3d.camera;
  const model::Camera2D& c = panel.content == model::ViewportSceneContent::Uv2d
                                 ? panel.camera_2d.camera
                                 : panel.camera_reference_board.camera;
  return published_camera(c);
}

void sync_panel_view_states(const model::PanelLayout& layout, std::vector<PanelViewState>& views) {
  const std::size_t wanted = layout.distribution == model::PanelDistribution::Split ? 2 : 1;
  if (views.size() != wanted) {
    // Clearing first makes the views start from their defaults instead of carrying state across a
    // change of split.
    views.clear();
    views.resize(wanted);
  }
  // The layout may hold fewer panels than views; the remaining views keep their camera.
  const std::size_t n = std::min(wanted, layout.panels.size());
  for (std::size_t i = 0; i < n; ++i) views[i].blit_camera = panel_blit_camera(layout.panels[i]);
}

void clear_tool_previews(std::vector<PanelViewState>& views, std::span<model::TextureSetRuntime> texture_sets) {
  for (PanelViewState& view : views) {
    view.tool_preview_active = false;
    if (view.dirty) model::add_dirty_rect(view.dirty->resample_rects, view.whole_rect());
  }
  for (model::TextureSetRuntime& texture_set : texture_sets) model::drop_texture_set_preview(texture_set);
}

}  // namespace orvel
