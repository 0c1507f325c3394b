#pragma once
// The draw-list event of a viewport panel: `update` snapshots each view's camera and size for
// the overlay shapes, `prepare` uploads the panel's lists and `paint` draws them into the
// interface pass.

#include <array>
#include <cstddef>
#include <optional>

#include "core/state/viewport/viewport_frame_data.h"
#include "webgpu/api.h"
#include "webgpu/handles.h"

namespace orvel {

struct EditorState;
class GpuResources;
class ShapeDrawList;

// Every view whose overlay is free takes its blit camera, render size and `display_scale`.
void update_draw_list_views(EditorState& editor, float display_scale);

// The panel's custom-draw block for `rect`, then its lists uploaded. Main thread.
void prepare_draw_list_panel(EditorState& editor, GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                             std::size_t panel, const ShapeRect& rect);

// The window pixels [x0, y0, x1, y1) the shape lists of `overlay` can cover when drawn in the
// panel of `custom` (an empty box for empty lists); none when a point does not project (behind
// the camera, not finite).
std::optional<std::array<float, 4>> draw_list_window_bounds(const ShapeDrawList& list,
                                                            const CustomDrawUniforms& custom);

// Draws the panel's lists when it has frame data and built lists; nothing otherwise.
void paint_draw_list_panel(EditorState& editor, WGPURenderPassEncoder pass, std::size_t panel);

}  // namespace orvel
