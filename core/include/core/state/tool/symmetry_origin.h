#pragma once

// The symmetry origin tool: moves, turns and scales a surface's mirror frame with a transform
// gizmo, or grabs one of the mirror planes near the pointer and drops it onto the surface
// point under the pointer. Every move writes the frame at once; the release hands over the
// surface record written at the press. Main thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "core/model/panel.h"
#include "core/model/surface.h"
#include "core/state/tool/active_tool.h"
#include "core/state/viewport/tool_blit_view.h"
#include "mathlib/vec.h"

namespace orvel {

// What the gizmo sees at a press or a move: the panel's camera, its render size and the
// pointer in render pixels, and render pixels per logical pixel (handle sizes are logical).
struct SymmetryGizmoView {
  model::Camera camera;
  std::int32_t width = 0;
  std::int32_t height = 0;
  Vec2 pointer;
  float display_scale = 1.0f;
};

// The transform gizmo as the tool drives it (the gizmo library provides the real one).
class SymmetryGizmo {
 public:
  virtual ~SymmetryGizmo() = default;
  // Tests the enabled handles in the tool's order (scale, translate, rotate, axis ends)
  // against the pointer; true when one was hit and its drag began from `frame`.
  virtual bool begin_drag(const SymmetryGizmoView& view, const Mat4& frame) = 0;
  // The frame the dragged handle gives for the pointer (columns x, y, z axis, origin).
  virtual std::optional<Mat4> drag(const SymmetryGizmoView& view) = 0;
  virtual void clear_drags() = 0;
};

// Makes each stroke's gizmo; without one set, only the mirror planes can be dragged.
void set_symmetry_gizmo_factory(std::function<std::unique_ptr<SymmetryGizmo>()> factory);

enum class SymmetryDragKind : std::uint8_t { None = 0, Gizmo = 1, MirrorPlane = 2 };

ToolUpdateOutcome update_symmetry_origin_tool(SymmetryOriginTool& tool, const ToolContext& context,
                                              const ToolSample& sample);

// The mirror axis (0 x, 1 y, 2 z) whose enabled plane lies within 10 pixels of (x, y), judged
// by how fast the frame's local coordinate changes from pixel to pixel in the first view; none
// off the surface.
std::optional<std::uint8_t> pick_mirror_plane(std::span<const ToolBlitView> views, const model::MeshSurface& surface,
                                              const model::SymmetryConfig& symmetry, float x, float y);

// The world position of the surface under pixel (x, y) of the first view, or none.
std::optional<Vec3> pick_surface_point(std::span<const ToolBlitView> views, const model::MeshSurface& surface,
                                       float x, float y);

// Writes the frame into the edit surface's local space and, when the topology surface is
// another surface (only in the UV view), into its 3 x 3 UV frame, with a line on standard
// output. Another surface outside the UV view stops the program.
void flush_symmetry_transform(const ToolContext& context, const Mat4& frame);

}  // namespace orvel
