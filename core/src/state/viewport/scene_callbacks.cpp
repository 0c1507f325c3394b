/*
 * Prepares one viewport panel for a frame and hands out the bind group of its rendered colour.
 * prepare_scene_panel works in a fixed order: framebuffer size, uniforms, near and far constants,
 * overlay draw list, then the scene passes. A reference board panel goes through none of this and
 * releases its targets instead. View state slots are borrowed at run time, and where a
 * try_borrow_mut fails that step is skipped and the frame goes on.
 */
#include "core/state/viewport/scene_callbacks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/state/editor_state.h"
#include "core/state/viewport/frame_uniforms.h"
#include "core/state/viewport/scene_draw_list.h"
#include "core/state/viewport/scene_encoder.h"
#include "core/state/viewport/viewport_framebuffer.h"
#include "gpu/gpu_resources.h"
#include "webgpu/webgpu.h"

namespace orvel {

namespace {

constexpr float kConstantsEpsilon = 1.1920929e-7f;  // 2^-23

// A failed diagnostic write is not worth stopping for; the frame goes on.
void report(const char* line) { (void)std::fputs(line, stderr); }

}  // namespace

bool project_constants_changed(const ProjectConstants& written, float near, float far) {
  return std::fabs(written.near - near) > kConstantsEpsilon || std::fabs(written.far - far) > kConstantsEpsilon;
}

void release_panel_targets(PanelViewState& view) {
  view.framebuffer.borrow_mut()->reset();
  view.gbuffer.borrow_mut()->reset();
  view.linked_lists.borrow_mut()->reset();
  view.display_blit_pipeline.borrow_mut()->reset();
  view.tool_blit_pipelines.borrow_mut()->reset();
}

void prepare_scene_panel(EditorState& editor, ViewportRenderer* renderer, GpuResources& gpu,
                         const webgpu::CommandEncoder& encoder, std::size_t panel_index, bool light_theme) {
  // Panels and view states are separate lists, so the index is checked against both.
  if (panel_index >= editor.model.layout.panels.size() || panel_index >= editor.panel_view_states.size()) return;
  const model::Panel& panel = editor.model.layout.panels[panel_index];
  PanelViewState& view = editor.panel_view_states[panel_index];
  if (panel.content == model::ViewportSceneContent::ReferenceBoard) {
    release_panel_targets(view);
    return;
  }
  const std::uint32_t width = static_cast<std::uint32_t>(std::max(view.render_size[0], 0));
  const std::uint32_t height = static_cast<std::uint32_t>(std::max(view.render_size[1], 0));
  // A zero side keeps the previous framebuffer, and the later steps still run.
  if (width != 0 && height != 0) {
    if (auto slot = view.framebuffer.try_borrow_mut())
      update_viewport_framebuffer(**slot, gpu.device(), width, height);
    else
      report("Failed to borrow framebuffer resources\n");
  }
  upload_viewport_uniforms(view, panel, editor.selected_tool, light_theme, gpu, encoder);
  if (auto frame = view.uniform_resources.try_borrow_mut(); frame && (*frame)->has_value()) {
    ViewportFrameData& data = ***frame;
    const float near = view.blit_camera.near, far = view.blit_camera.far;
    if (project_constants_changed(data.project_constants, near, far)) {
      // The CPU copy changes together with the buffer, so the next comparison is against what was
      // last written. The queue write takes effect before the encoder's commands, which run only
      // once submitted.
      data.project_constants = {near, far};
      webgpu::wgpu().QueueWriteBuffer(gpu.queue().get(), data.project_constants_buffer.get(), 0,
                                      &data.project_constants, sizeof data.project_constants);
    }
  }
  if (auto overlay = view.overlay.try_borrow_mut()) {
    // The mutable borrow of this slot ended with the if statement above, so it can be borrowed
    // again here.
    const auto frame = view.uniform_resources.borrow();
    build_scene_draw_list(view.draw_list_resources, **overlay, frame->has_value() ? &**frame : nullptr, gpu,
                          encoder, gpu.surface_config().format);
  }
  if (renderer) encode_scene_passes(editor, *renderer, gpu, encoder, panel_index);
}

// The returned handle stays owned by the framebuffer, so it must not be kept past a resize or
// release. Null means there is nothing to show: a bad index, a reference board, or no framebuffer
// yet.
WGPUBindGroup scene_panel_texture(const EditorState& editor, std::size_t panel_index) {
  if (panel_index >= editor.model.layout.panels.size() || panel_index >= editor.panel_view_states.size())
    return nullptr;
  if (editor.model.layout.panels[panel_index].content == model::ViewportSceneContent::ReferenceBoard) return nullptr;
  const auto framebuffer = editor.panel_view_states[panel_index].framebuffer.borrow();
  return framebuffer->has_value() ? (*framebuffer)->color_bind_group.get() : nullptr;
}

}  // namespace orvel
