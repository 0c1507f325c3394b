#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/borrow_cell.h"
#include "camera/camera_controller.h"
#include "core/model/dirty_region.h"
#include "core/model/panel.h"
#include "core/model/texture_set_runtime.h"
#include "core/settings/user_settings.h"
#include "core/state/viewport/display_material.h"
#include "core/state/viewport/ppll_buffers.h"
#include "core/state/viewport/scene_draw_list.h"
#include "core/state/viewport/tool_blit_view.h"
#include "core/state/viewport/viewport_frame_data.h"
#include "core/state/viewport/viewport_framebuffer.h"
#include "mathlib/vec.h"

namespace orvel {

// What a panel's CPU-sampled material still has to refresh.
struct DirtyRects {
  model::DirtyRectList resample_rects;  // to sample again from the UV buffer
  model::DirtyRectList upload_rects;    // sampled, not yet copied to the GPU
  model::DirtyRectList drawn_rects;     // copied, not yet redrawn by the scene passes
  bool tool_blit_pending = true;
  bool display_blit_pending = true;
  // A tool blit left for a later pass that draws no picture, or for the next press.
  bool tool_blit_deferred = false;
  // The rectangles waiting for the frame's deferred resample have asked for that frame.
  bool resample_reported = false;
};

// A panel's G-buffer targets, made by the viewport; destroying the object releases them.
struct ViewportGbufferGpu {
  virtual ~ViewportGbufferGpu() = default;
  std::uint32_t key = 0;  // render width in the low 16 bits, height in the high 16
};

// The runtime view record of one viewport panel, paired by position with the model's
// panels. Never saved. Main thread only.
struct PanelViewState {
  static constexpr float kDefaultViewZoom = 200.0f;

  // Per mirror transform, what lies under each pixel (see tool_blit.h).
  std::vector<ToolBlitView> tool_blit_targets;
  bool tool_preview_active = false;
  // The display blit's result per render pixel and the size it was made for.
  std::vector<std::array<std::uint32_t, 2>> uv_buffer;
  std::array<std::int32_t, 2> buffer_size{};
  // The material sampled under each render pixel, sized with the UV buffer.
  std::vector<MaterialSample> material_buffer;
  // Built on the panel's first display blit.
  BorrowCell<std::optional<DisplayBlitPipeline>> display_blit_pipeline;
  std::array<std::int32_t, 2> logical_size{};
  std::array<std::int32_t, 2> render_size{};  // logical size divided by the viewport scale
  Vec2 view_offset{0.0f, 0.0f};  // the 2D view moved by the pan modal
  float view_rotation = 0.0f;    // radians
  float view_zoom = kDefaultViewZoom;
  std::optional<DirtyRects> dirty = DirtyRects{};
  // Built on the panel's first tool blit.
  BorrowCell<std::optional<ToolBlitPipelines>> tool_blit_pipelines;
  model::Camera blit_camera;  // the panel's active camera as last synchronised
  float display_scale = 0.0f;
  settings::ViewportScale viewport_scale = settings::ViewportScale::Full;
  // The panel's frame and custom-draw blocks, made by its first update_custom_draw_data.
  ViewportUniformCell uniform_resources;
  // The deferred passes' targets at the render size; absent until the frame preparation.
  BorrowCell<std::unique_ptr<ViewportGbufferGpu>> gbuffer;
  // The lit image and its depth at the render size, and the transparent surfaces' linked
  // lists; absent until the panel is first drawn.
  BorrowCell<std::optional<ViewportFramebuffer>> framebuffer;
  BorrowCell<std::optional<PpllBuffers>> linked_lists;
  // What the scene passes last drew from (frame block, targets, surfaces), which tells a frame
  // whose picture only some rectangles of material changed; and the buffer the next is built in.
  std::vector<std::byte> scene_picture, scene_picture_next;
  // The tools' overlay shapes and images of this frame, and their GPU lists (made on the
  // panel's first draw-list build).
  BorrowCell<PanelOverlay> overlay;
  SceneDrawListCell draw_list_resources;
  // The panel's camera navigation and the projection its 3D camera had before an axis view;
  // runtime only, fresh with the view.
  CameraController camera_controller;
  std::optional<model::ProjectionType> projection_override;
  // The contents this panel's camera was framed on once already.
  std::vector<model::ViewportSceneContent> framed_contents;

  // In render pixels, origin at the top-left pixel.
  model::DirtyRect whole_rect() const { return {0, 0, render_size[0], render_size[1]}; }

  // Sizes the view for a panel of (width_q8, height_q8) / 256 logical pixels: the render size
  // is that shifted right by the viewport scale level. False, changing nothing but the
  // display scale, when the render size stays; otherwise the refresh state (if any) is reset
  // to the whole panel.
  bool resize(std::int32_t width_q8, std::int32_t height_q8, float scale);
  // Opens the refresh state with the whole panel, unless it is open.
  PanelViewState& init_dirty_rects();
  void clear_dirty_rects() { dirty.reset(); }
  // Both lists replaced by the whole panel, both flags set.
  void reset_dirty_rects();
};

// One view per panel the layout shows (two when split, else one), all rebuilt from defaults
// when that count changes; then each view takes its panel's active camera.
void sync_panel_view_states(const model::PanelLayout& layout, std::vector<PanelViewState>& views);

// The camera a panel is drawn with: the 3D camera, or an orthographic one over the 2D view.
model::Camera panel_blit_camera(const model::Panel& panel);

// When a tool interaction ends: no view shows its tool preview any longer, every open
// refresh state samples the whole panel again, and every texture set drops its display
// preview (the next frame makes it again from the painted layers).
void clear_tool_previews(std::vector<PanelViewState>& views, std::span<model::TextureSetRuntime> texture_sets);

}  // namespace orvel
