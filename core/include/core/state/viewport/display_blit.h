#pragma once
// The display blit and the CPU material buffer: for every panel at rest, the GPU draws which
// texture set and UV lie under each render pixel into the panel's UV buffer; then each
// rectangle to resample is filled from the texture sets' layers into its material buffer and
// moves on to the upload list. Main thread; the readback blocks.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/enums.h"
#include "core/model/surface_runtime.h"
#include "core/state/frame_context.h"
#include "core/state/panel_view_state.h"
#include "core/state/viewport/display_material.h"
#include "core/state/viewport/layer_sampling.h"
#include "gpu/gpu_resources.h"
#include "toolkit/gpu_context.h"

namespace orvel {

struct EditorState;

DisplayBlitPipeline create_display_blit_pipeline(const webgpu::Device& device);

// One surface to draw: its texture set index (none: drawn as no surface) and its buffers.
struct DisplayBlitSurface {
  std::optional<std::size_t> texture_set;
  const model::SurfaceRuntime* runtime = nullptr;
};

// The panel's surfaces: every shown surface of a 3D panel, the placeholder of a UV panel,
// none for a reference board; less those of GpuForward texture sets.
std::vector<DisplayBlitSurface> display_blit_surfaces(const EditorState& editor,
                                                      model::ViewportSceneContent content);

// Per texture set, in texture set order, the stack the panel's material is sampled from: the
// set's visible layers, the tool's target set with the panel's preview in place of its active
// layer while the panel shows a tool preview, and a checker at the bottom of CpuDeferred sets.
std::vector<LayerSampleStack> display_layer_stacks(const EditorState& editor,
                                                   const PanelViewState& view,
                                                   model::ViewportSceneContent content);

// Draws the surfaces for `camera` into the view's UV buffer at its buffer size and reads it
// back a band of rows at a time; when a band cannot be read, it and the rows below keep their
// contents and the next blit draws again. A buffer drawn for the same
// camera, size and surface buffers is kept as it is, with no draw. Nothing for an empty size; with
// no surface every pixel reads as no surface. A surface whose texture set index does not fit
// the pair is drawn as no surface (said once per panel) so that it never shows another set.
void run_display_blit(PanelViewState& view, std::span<const DisplayBlitSurface> surfaces,
                      const GpuResources& gpu);

// Samples every rectangle of `dirty.resample_rects` (clamped to the buffer) into the view's
// material buffer and lists it, as given, in `dirty.upload_rects`. With no texture set the
// whole buffer is zeroed.
void resample_display_material(PanelViewState& view, DirtyRects& dirty,
                               std::span<const LayerSampleStack> stacks, std::size_t texture_set_count,
                               const DisplayDomains& domains);

// How many panel resamplings this process has run: queued events must not multiply them, and
// tests and diagnostics read the count here.
std::uint64_t display_material_resample_count();

// How many UV-buffer draws the display blits of this process have made (kept buffers are not
// drawn): queued events must not multiply them, and tests read the count here.
std::uint64_t display_blit_draw_count();

struct DisplayBlitHooks {
  // Frames the cameras of the panels showing a content for the first time; run only while no
  // interaction modal is active.
  std::function<void(EditorState&)> first_framing;
  // Leaves the rectangles to resample pending for `resample_pending_display_material`, so that
  // the many calls a frame's messages make cost one resampling when the frame is built.
  bool defer_resample = false;
  // A panel whose picture is drawn again (a camera move) is shown first, and its tool blit is
  // made on the first later pass that draws no picture, once the camera rests, or at a press
  // that comes first: a moving camera over a big mesh pays one blit a frame, not two.
  bool defer_tool_blit = false;
};

// The display blit and material resampling of every panel, with the viewport-scale change,
// the panel views kept in step with the layout, the surface buffer refresh and the tool blit
// in their places. True when a view's scale changed or any panel's rectangles were processed.
bool render_display_blit(EditorState& editor, GpuContext& gpu, const DisplayBlitHooks& hooks = {});

// The frame update's seam: nothing without a GPU context. The resampling is deferred.
bool render_frame_display_blit(EditorState& editor, const FrameContext& frame);

// Resamples the pending rectangles of every panel whose buffers are made for its size; run
// once per frame before the material rectangles are uploaded.
void resample_pending_display_material(EditorState& editor);

// Rust-like debug text of a duration: "1.5ms", "250µs", "2.000001s", "0ns".
std::string duration_debug_text(std::uint64_t nanoseconds);

}  // namespace orvel
