#pragma once
// Tool blit views built on the CPU, so that painting tests need no GPU: the plane below seen
// through an orthographic camera, one view per mirror transform, with the pixels the GPU blit
// gives (up to float rounding) and the canvases filled from the layer.

#include <cstdint>
#include <vector>

#include "core/model/canvas_storage.h"
#include "core/model/domain.h"
#include "core/model/panel.h"
#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "core/model/texture_set.h"
#include "core/state/viewport/tool_blit_view.h"

namespace orvel::testing {

// A canvas of every format (or of the colour formats only) with a texel pattern that varies in
// every channel.
std::vector<model::CanvasStorage> patterned_canvases(std::int32_t side, bool colour_only = false);

// The square (-1, -1, 0) - (1, 1, 0) facing +z as two counter-clockwise triangles, uv = (p + 1) / 2.
model::MeshSurface tool_blit_plane();

// The plane as a live surface that mirrors nothing, its geometry expanded; `normals`, when not
// empty, replace the corner normals first.
model::LiveMeshSurface unmirrored_live_plane(model::SharedArray<model::Vec3f> normals = {});

// An orthographic camera on the z axis looking at the origin, `extent` wide.
model::Camera tool_blit_plane_camera(float extent = 2.0f);

// Fills one view per transform: matrices as the GPU blit sets them, and per pixel the front
// triangle under its centre (no culling), perspective-correct barycentrics, the snapped texel
// centre and its world position. With `domains`, the canvases are filled too.
std::vector<ToolBlitView> build_tool_blit_views(const model::MeshSurface& surface,
                                                const model::Camera& camera, std::int32_t width,
                                                std::int32_t height,
                                                const std::vector<Mat4>& transforms,
                                                const model::CanvasLayer& layer,
                                                const model::DomainContainer* domains = nullptr);

}  // namespace orvel::testing
