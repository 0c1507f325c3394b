/*
 * Lets a pointer drag move the symmetry frame of a surface. A press opens a history record,
 * remembers the frame and the surface point under the pointer, and picks what is dragged: the
 * gizmo first, then a mirror plane. Each move derives a new frame and hands it to
 * flush_symmetry_transform, which writes it to the document surface, and the release finishes the
 * record. Picking reads triangle numbers and barycentrics from the tool blit views instead of
 * casting rays.
 */
#include "core/state/tool/symmetry_origin.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/fatal.h"
#include "mathlib/mat4_ops.h"

namespace orvel {

namespace {

// A function-local static is built on first use, so a factory can be set even during static
// initialisation elsewhere. Until one is set it is empty, and press goes on without a gizmo.
std::function<std::unique_ptr<SymmetryGizmo>()>& gizmo_factory() {
  static std::function<std::unique_ptr<SymmetryGizmo>()> factory;
  return factory;
}

// A plane within this many pixels of the pointer can be grabbed.
constexpr float kPlaneGrabPixels = 10.0f;
constexpr float kMinLocalChangePerPixel = 1.1920929e-7f;  // 2^-23

Mat4 to_mat4(const model::Mat4f& m) { return Mat4{m}; }
Vec3 column(const Mat4& m, int c) { return {m.at(0, c), m.at(1, c), m.at(2, c)}; }
float component(Vec3 v, std::uint8_t i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// Dereferences context.panel, so callers check it first.
SymmetryGizmoView gizmo_view(const ToolContext& context, float x, float y) {
  SymmetryGizmoView view;
  view.camera = context.panel->blit_camera;
  // The pointer and the tool blit views are in render pixels, which a reduced viewport scale
  // makes fewer than the logical ones.
  view.width = context.panel->render_size[0];
  view.height = context.panel->render_size[1];
  view.pointer = {x, y};
  // 800 render pixels across 1600 logical ones give a scale of 0.5. With a zero size the view
  // keeps its default scale, which also avoids dividing by zero.
  if (context.panel->logical_size[0] > 0 && context.panel->render_size[0] > 0)
    view.display_scale = static_cast<float>(context.panel->render_size[0]) /
                         static_cast<float>(context.panel->logical_size[0]);
  return view;
}

std::span<const ToolBlitView> views_of(const ToolContext& context) {
  if (!context.panel) return {};
  return context.panel->tool_blit_targets;
}

void press(SymmetryOriginTool& tool, const ToolContext& context, float x, float y) {
  // The record is opened before any move can write a new frame.
  tool.history = open_surface_history_record("history.tool.modify_symmetry_origin", *context.document_surface,
                                             context.surface_index, context.history);
  const model::MeshSurface& edit = *context.surface;
  const Mat4 frame = to_mat4(edit.symmetry.local_space);
  const std::optional<Vec3> point = pick_surface_point(views_of(context), edit, x, y);
  tool.press_point.reset();
  if (point) tool.press_point = model::Vec3f{point->x, point->y, point->z};

  // The gizmo is made on the first press that finds a factory and then kept for later presses.
  if (!tool.gizmo && gizmo_factory()) tool.gizmo = gizmo_factory()();
  tool.drag_kind = static_cast<std::uint8_t>(SymmetryDragKind::None);
  if (tool.gizmo) {
    tool.gizmo->clear_drags();
    if (context.panel && tool.gizmo->begin_drag(gizmo_view(context, x, y), frame)) {
      tool.drag_kind = static_cast<std::uint8_t>(SymmetryDragKind::Gizmo);
    }
  }
  // A mirror plane is tried only when the gizmo did not take the press, so the gizmo wins where
  // both lie under the pointer.
  if (tool.drag_kind == static_cast<std::uint8_t>(SymmetryDragKind::None)) {
    if (const auto axis = pick_mirror_plane(views_of(context), edit, edit.symmetry, x, y)) {
      tool.drag_kind = static_cast<std::uint8_t>(SymmetryDragKind::MirrorPlane);
      tool.dragged_axis = *axis;
    }
  }
  // Plane moves start from this frame rather than the last one written, so errors do not add up
  // over a long drag.
  tool.frame_at_press = edit.symmetry.local_space;
  tool.pointer_at_press = {x, y};
}

void move(SymmetryOriginTool& tool, const ToolContext& context, float x, float y) {
  const auto kind = static_cast<SymmetryDragKind>(tool.drag_kind);
  if (kind == SymmetryDragKind::Gizmo && tool.gizmo && context.panel) {
    if (const std::optional<Mat4> frame = tool.gizmo->drag(gizmo_view(context, x, y))) {
      flush_symmetry_transform(context, *frame);
    }
    // A gizmo drag that yields no frame leaves the symmetry as it is and must not fall through to
    // the plane code.
    return;
  }
  if (kind != SymmetryDragKind::MirrorPlane || !tool.press_point) return;
  // Column 3 of the frame is its origin, not an axis, so a larger value would slide the plane
  // along the wrong vector.
  if (tool.dragged_axis > 2) fatal("symmetry plane axis out of range");
  const std::optional<Vec3> p = pick_surface_point(views_of(context), *context.surface, x, y);
  if (!p) return;  // off the surface the plane stays where it was last put
  Mat4 frame = to_mat4(tool.frame_at_press);
  const Vec3 q{(*tool.press_point)[0], (*tool.press_point)[1], (*tool.press_point)[2]};
  const Vec3 a = column(frame, tool.dragged_axis);
  // Only the pointer's travel along the plane's axis counts. With the origin at zero and axis (1,
  // 0, 0), a press at (2, 0, 0) dragged to (5, 1, 0) travels (3, 1, 0); the dot product is 3 and
  // the new origin is (3, 0, 0).
  const Vec3 origin = column(frame, 3) + a * (*p - q).dot(a);
  // Elements 12 to 14 hold the translation; the axes in the other columns stay as they were at the
  // press.
  frame.m[12] = origin.x;
  frame.m[13] = origin.y;
  frame.m[14] = origin.z;
  flush_symmetry_transform(context, frame);
}

ToolUpdateOutcome release(SymmetryOriginTool& tool) {
  if (tool.drag_kind == static_cast<std::uint8_t>(SymmetryDragKind::None)) return ToolUpdateOutcome::finished();
  if (tool.gizmo) tool.gizmo->clear_drags();
  tool.drag_kind = static_cast<std::uint8_t>(SymmetryDragKind::None);
  return finish_with_record(tool.history);
}

// World position under pixel (x, y) of the view, read through the checked lookup.
std::optional<Vec3> surface_point_at(const ToolBlitView& view, const model::MeshSurface& surface, std::int32_t x,
                                     std::int32_t y) {
  const model::TriangleMesh& mesh = surface.source_mesh;
  // The triangle count goes into the lookup because the index reads below depend on the triangle
  // being in range. Vertex numbers are checked separately in the loop.
  const ToolBlitPixel* pixel = tool_blit_pixel_at(view, x, y, mesh.triangle_count());
  if (!pixel) return std::nullopt;
  const auto indices = mesh.indices.span();
  const auto positions = mesh.positions.span();
  const std::size_t t = pixel->triangle;
  Vec3 corners[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const std::uint32_t v = indices[3 * t + k];
    if (v >= positions.size()) return std::nullopt;
    corners[k] = {positions[v][0], positions[v][1], positions[v][2]};
  }
  const float u = pixel->barycentric[0], w = pixel->barycentric[1];
  return corners[0] * u + corners[1] * w + corners[2] * (1.0f - u - w);
}

}  // namespace

void set_symmetry_gizmo_factory(std::function<std::unique_ptr<SymmetryGizmo>()> factory) {
  gizmo_factory() = std::move(factory);
}

std::optional<Vec3> pick_surface_point(std::span<const ToolBlitView> views, const model::MeshSurface& surface,
                                       float x, float y) {
  // NaN would pass the range test below, since its comparisons are all false, and converting it to
  // an integer is undefined.
  if (views.empty() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // Floor, not truncation: -0.5 must become -1, whereas a plain cast would turn it into pixel 0 at
  // the view's edge.
  const float fx = std::floor(x), fy = std::floor(y);
  // Far outside the view: no pixel, and no overflow in the conversion.
  if (fx < -1.0f || fy < -1.0f || fx > 1e9f || fy > 1e9f) return std::nullopt;
  return surface_point_at(views.front(), surface, static_cast<std::int32_t>(fx), static_cast<std::int32_t>(fy));
}

// Estimates how many pixels the pointer is from each enabled plane, using the local coordinate at
// the pointer and its change to the next pixel right and below. All three pixels must hit the
// surface. The lowest enabled axis within reach is returned, even if a later one is nearer.
std::optional<std::uint8_t> pick_mirror_plane(std::span<const ToolBlitView> views, const model::MeshSurface& surface,
                                              const model::SymmetryConfig& symmetry, float x, float y) {
  const std::optional<Vec3> p0 = pick_surface_point(views, surface, x, y);
  const std::optional<Vec3> p1 = pick_surface_point(views, surface, x + 1.0f, y);
  const std::optional<Vec3> p2 = pick_surface_point(views, surface, x, y + 1.0f);
  if (!p0 || !p1 || !p2) return std::nullopt;
  // In local space the plane of axis i is where coordinate i is zero, so the coordinate itself is
  // the offset from the plane.
  const Mat4 to_local = mat4_inverse(to_mat4(symmetry.local_space));
  const Vec3 l0 = to_local.transform_point(*p0);
  const Vec3 l1 = to_local.transform_point(*p1);
  const Vec3 l2 = to_local.transform_point(*p2);
  for (std::uint8_t i = 0; i < 3; ++i) {
    if (!symmetry.axis[i]) continue;
    const float per_pixel =
        std::max(std::fabs(component(l1, i) - component(l0, i)), std::fabs(component(l2, i) - component(l0, i)));
    // A coordinate of 0.06 changing by 0.01 per pixel is 6 pixels away and can be grabbed; 0.2
    // would be 20 and cannot. The minimum change is tested first, which keeps a zero out of the
    // division.
    if (per_pixel >= kMinLocalChangePerPixel && std::fabs(component(l0, i)) / per_pixel < kPlaneGrabPixels) return i;
  }
  return std::nullopt;
}

// Needs a non-null document_surface, which update_symmetry_origin_tool checks before any move.
void flush_symmetry_transform(const ToolContext& context, const Mat4& frame) {
  model::MeshSurface& topology = *context.document_surface;
  const bool same = context.surface == context.document_surface;
  // The edit surface is the document's own in the 3D view; in the UV view it is the canvas
  // plane, whose frame its owner keeps.
  if (same) topology.symmetry.local_space = frame.m;
  if (same) return;
  if (context.content != model::ViewportSceneContent::Uv2d) {
    fatal("assertion failed: edit.content == ViewportSceneContent::Uv2d");
  }
  const Vec3 x = column(frame, 0), y = column(frame, 1), z = column(frame, 2), w = column(frame, 3);
  fmt::print("Flushing symmetry to topology surface with transform: [[{}, {}, {}, {}], [{}, {}, {}, {}], "
             "[{}, {}, {}, {}], [{}, {}, {}, {}]]\n",
             x.x, x.y, x.z, frame.at(3, 0), y.x, y.y, y.z, frame.at(3, 1), z.x, z.y, z.z, frame.at(3, 2), w.x, w.y,
             w.z, frame.at(3, 3));
  std::fflush(stdout);
  // A 3 x 3 matrix column by column: the x and y axes, then the origin's x and y with a closing 1;
  // the z axis is dropped. Identity axes with origin (0.25, 0.5, 0) give 1, 0, 0, 0, 1, 0, 0.25,
  // 0.5, 1.
  topology.symmetry.uv_local_space = {x.x, x.y, x.z, y.x, y.y, y.z, w.x, w.y, 1.0f};
}

ToolUpdateOutcome update_symmetry_origin_tool(SymmetryOriginTool& tool, const ToolContext& context,
                                              const ToolSample& sample) {
  const std::uint8_t phase = sample_phase(sample);
  if (!context.document_surface || !context.surface) {
    // Without both surfaces nothing can be pressed or moved, but phases from 3 up must still end
    // the tool, as the default case below does.
    return phase >= 3 ? ToolUpdateOutcome::finished() : ToolUpdateOutcome::keep_going();
  }
  switch (phase) {
    case 0:
      press(tool, context, sample.x, sample.y);
      return ToolUpdateOutcome::keep_going();
    case 1:
      move(tool, context, sample.x, sample.y);
      return ToolUpdateOutcome::keep_going();
    case 2:
      return ToolUpdateOutcome::keep_going();
    default:
      return release(tool);
  }
}

}  // namespace orvel
