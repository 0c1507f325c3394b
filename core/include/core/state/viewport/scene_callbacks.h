#pragma once
// The scene draw event of a viewport panel: `prepare` brings the panel's framebuffer, frame
// block and projection constants up to date and records its scene passes; `paint` hands the
// framebuffer's colour to the interface. A reference-board panel gives its targets back.

#include <cstddef>

#include "core/state/viewport/viewport_frame_data.h"
#include "webgpu/api.h"

namespace orvel {

struct EditorState;
struct PanelViewState;
struct ViewportRenderer;

// Whether the stored (near, far) must be written again: either moved by more than 2^-23.
bool project_constants_changed(const ProjectConstants& written, float near, float far);

// Releases the panel's framebuffer, G-buffer, linked lists and blit resources. Each is taken
// under its own borrow flag; a held flag stops the program.
void release_panel_targets(PanelViewState& view);

// Scene `prepare` for panel `panel`. `renderer` may be null (no passes then). A framebuffer
// borrowed elsewhere is reported on standard error and left alone. Main thread.
void prepare_scene_panel(EditorState& editor, ViewportRenderer* renderer, GpuResources& gpu,
                         const webgpu::CommandEncoder& encoder, std::size_t panel, bool light_theme);

// Scene `paint`: the colour bind group of the panel's framebuffer, or null without one.
WGPUBindGroup scene_panel_texture(const EditorState& editor, std::size_t panel);

}  // namespace orvel
