#pragma once
// The tool blit: renders the surface a panel paints on once per mirror transform and reads
// back, per pixel, the triangle, barycentric weights, layer texel centre and its world
// position (see tool_blit_view.h); then copies the active layer under every covered pixel
// into one screen-sized canvas per paint domain. Main thread; synchronous.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/model/domain.h"
#include "core/model/panel.h"
#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "core/model/texture_set.h"
#include "core/state/panel_view_state.h"
#include "core/state/viewport/tool_blit_view.h"
#include "gpu/gpu_resources.h"
#include "toolkit/gpu_context.h"

namespace orvel {

struct EditorState;

// The look-at of the camera mirrored by `mirror`.
Mat4 tool_blit_view_matrix(const model::Camera& camera, const Mat4& mirror);
// The camera's reversed-depth projection, its first row negated when `mirror` flips
// handedness so that the picture is mirrored back on the screen.
Mat4 tool_blit_projection(const model::Camera& camera, std::int32_t width, std::int32_t height,
                          const Mat4& mirror);

// Makes the panel's list exactly `count` views long; new views are fresh at the given size.
void resize_tool_blit_views(PanelViewState& view, std::size_t count, std::int32_t width,
                            std::int32_t height);

ToolBlitPipelines create_tool_blit_pipelines(const webgpu::Device& device);

// Which views a blit makes the screen canvases of. Those of the mirrored views are read only by
// the strokes blitted at their press and by wet paint, and at a full-screen panel they take
// tens of megabytes: the display's blit makes the first view's alone (a paint press must not
// wait for them: its CpuDeferred preview paints there at once), and a press whose stroke reads
// the others has them made (fill_missing_screen_canvases).
enum class ScreenCanvases : std::uint8_t { All, FirstView };

struct ToolBlitContext {
  std::int32_t width = 0;
  std::int32_t height = 0;
  model::Camera camera;
  const model::DomainContainer* domains = nullptr;
  const model::SurfaceRuntime* surface = nullptr;
  const model::CanvasLayer* layer = nullptr;
  // Without them the views are not rendered; their canvases are still refilled.
  const GpuResources* gpu = nullptr;
  ToolBlitPipelines* pipelines = nullptr;  // also keeps the render targets
  ScreenCanvases canvases = ScreenCanvases::All;
};

// Renders view i for transform i; a view whose camera, size, mesh and layer resolution are
// those of the pipelines' last render keeps its pixels. A panel of zero size is not rendered:
// its canvases are rebuilt from the pixels it holds. One larger than the device's 2D texture
// limit is taken as a zero-size panel. With ScreenCanvases::FirstView the other views keep
// no canvases.
void render_tool_blit(std::span<ToolBlitView> views, std::span<const Mat4> transforms,
                      const ToolBlitContext& context);

// Fills the view's canvas of domain `domain` from the layer under every covered pixel;
// `default_color` stands for a disabled storage. Runs on the shared pool.
void fill_tool_blit_canvas(ToolBlitView& view, const model::CanvasLayer& layer,
                           std::size_t domain, model::Color default_color);

// What a panel showing `content` blits: the active surface in 3D, the canvas plane in UV; none
// for other content or without an active surface.
struct ToolBlitSurface {
  const model::MeshSurface* surface = nullptr;
  const model::SurfaceRuntime* runtime = nullptr;
};
ToolBlitSurface tool_blit_surface(const EditorState& editor, model::ViewportSceneContent content);

// The world point of the layer texel centre under panel pixel (x, y) in the view's first tool
// blit of `surface`; none without either, off the panel or off the surface.
std::optional<Vec3> tool_blit_point_under(const PanelViewState& view, const model::MeshSurface* surface, float x,
                                          float y);

// The blit for one panel showing `content`: false when there is nothing to paint on (no
// active surface, texture set or layer); true otherwise, also when the GPU was busy and the
// views kept their pixels (and canvases).
bool run_viewport_tool_blit(PanelViewState& view, model::ViewportSceneContent content,
                            EditorState& editor, GpuContext& gpu_context,
                            ScreenCanvases canvases = ScreenCanvases::All);

// Gives each of the panel's first `views` views that has no canvas per domain its screen
// canvases, filled from the active layer under its current pixels (a running stroke's queued
// painting lands first); views that have them keep them. False when nothing was made: those
// views had them, or there is nothing to paint on.
bool fill_missing_screen_canvases(PanelViewState& view, model::ViewportSceneContent content, EditorState& editor,
                                  std::size_t views);

}  // namespace orvel
