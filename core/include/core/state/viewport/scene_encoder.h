#pragma once
// The scene passes of one panel on the device: the panel facts read from the editor and a
// recorder that turns the passes into render passes of the frame's encoder.

#include <cstddef>
#include <cstdint>

#include "core/state/viewport/scene_passes.h"
#include "webgpu/handles.h"

namespace orvel {

class GpuResources;
struct EditorState;
struct ViewportRenderer;

// Records the lit passes of panel `panel` (index in the layout and in the panel views) into
// `encoder`; nothing is submitted. Makes or keeps the panel's linked-list buffers and the
// normal-map textures of the surfaces it draws. A missing renderer input, frame block or
// target leaves the passes that need it out. A frame drawn from the same frame block, targets
// and surfaces as the last redraws only the material rectangles uploaded since (nothing when
// none was). A renderer part the passes use is made here when the renderer was made without
// it. Main thread.
void encode_scene_passes(EditorState& editor, ViewportRenderer& renderer, const GpuResources& gpu,
                         const webgpu::CommandEncoder& encoder, std::size_t panel);

// How many panel pictures were recorded whole (not from changed rectangles) in this process.
std::uint64_t scene_whole_redraw_count();

// How many times any panel's scene passes drew into its colour or depth in this process: the
// panels' pictures and depths stay the same while it does.
std::uint64_t scene_drawing_count();

}  // namespace orvel
