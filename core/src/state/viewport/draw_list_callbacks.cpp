#include "core/state/viewport/draw_list_callbacks.h"

#include "core/state/editor_state.h"
#include "core/state/viewport/scene_draw_list.h"
#include "gpu/gpu_resources.h"

namespace orvel {

void update_draw_list_views(EditorState& editor, float display_scale) {
  for (PanelViewState& view : editor.panel_view_states) {
    auto overlay = view.overlay.try_borrow_mut();
    if (!overlay) continue;
    (*overlay)->frame_camera = view.blit_camera;
    (*overlay)->frame_size = view.render_size;
    (*overlay)->frame_scale = display_scale;
  }
}

void prepare_draw_list_panel(EditorState& editor, GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                             std::size_t panel, const ShapeRect& rect) {
  if (panel >= editor.panel_view_states.size()) return;
  PanelViewState& view = editor.panel_view_states[panel];
  update_custom_draw_data(view.uniform_resources, gpu, encoder, rect);
  auto overlay = view.overlay.try_borrow_mut();
  if (!overlay) return;
  const auto frame = view.uniform_resources.borrow();
  build_scene_draw_list(view.draw_list_resources, **overlay, frame->has_value() ? &**frame : nullptr, gpu,
                        encoder, gpu.surface_config().format);
}

void paint_draw_list_panel(EditorState& editor, WGPURenderPassEncoder pass, std::size_t panel) {
  if (panel >= editor.panel_view_states.size()) return;
  PanelViewState& view = editor.panel_view_states[panel];
  const auto frame = view.uniform_resources.borrow();
  const auto resources = view.draw_list_resources.borrow();
  if (!frame->has_value() || !resources->has_value()) return;
  const auto overlay = view.overlay.borrow();
  const auto framebuffer = view.framebuffer.borrow();
  const WGPUBindGroup depth = framebuffer->has_value() ? (*framebuffer)->depth_bind_group.get() : nullptr;
  paint_scene_draw_list(pass, **resources, *overlay, (*frame)->custom_draw_bind_group.get(), depth);
}

}  // namespace orvel
