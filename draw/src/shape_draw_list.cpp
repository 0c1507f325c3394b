/*
 * Turns each shape into one parameter record, plus vertices for everything except circles, in
 * separate scene and viewport lists. An add method multiplies the current view fields into a
 * complete matrix and stores the result, so the view and display_scale must be set first; later
 * changes leave existing records as they were. Each record takes the vertex list's size as its
 * base_vertex before its own points are appended, and that order must hold. Adding raises the
 * dirty flag of that space; nothing here lowers it or empties the lists.
 */
#include "draw/shape_draw_list.h"

#include <cmath>

#include "base/rounding.h"
#include "gpu/gpu_buffer_vector.h"
#include "gpu/gpu_resources.h"

namespace orvel {
namespace {

// The last row 0, 0, 0, 1 keeps the matrix affine: c0 to c2 act as directions and c3 as the
// position.
Mat4 columns(Vec3 c0, Vec3 c1, Vec3 c2, Vec3 c3) {
  return Mat4{{c0.x, c0.y, c0.z, 0, c1.x, c1.y, c1.z, 0, c2.x, c2.y, c2.z, 0, c3.x, c3.y, c3.z, 1}};
}

// Scales first, then translates, and leaves z alone: with tx 50 and sx 100, x = 1 lands on 150.
Mat4 translate_scale(float tx, float ty, float sx, float sy) {
  Mat4 m = Mat4::identity();
  m.m[0] = sx;
  m.m[5] = sy;
  m.m[12] = tx;
  m.m[13] = ty;
  return m;
}

// Needs a vector of non-zero length; a zero vector would yield NaN components.
Vec3 normalize(Vec3 v) { return v * (1.0f / std::sqrt(v.length_squared())); }

std::uint32_t count32(std::size_t n) { return static_cast<std::uint32_t>(n); }

}  // namespace

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      // The product applies b first, then a, so callers put the projection on the left and the
      // model on the right.
      for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, col);
      r.m[col * 4 + row] = s;
    }
  return r;
}

Mat4 ShapeDrawList::view_matrix() const {
  const Vec3 f = normalize((eye + direction) - eye);
  // The up vector must not be parallel to direction, or this cross product vanishes. u needs no
  // normalizing because s and f are already perpendicular unit vectors.
  const Vec3 s = normalize(f.cross(up));
  const Vec3 u = s.cross(f);
  Mat4 m;
  auto set_row = [&](int row, float x, float y, float z, float w) {
    m.m[0 * 4 + row] = x;
    m.m[1 * 4 + row] = y;
    m.m[2 * 4 + row] = z;
    m.m[3 * 4 + row] = w;
  };
  // The w terms move the eye to the origin. The third row negates f, so points ahead get negative
  // z: from eye (0, 0, 5) looking along -z, (0, 0, 4) becomes z = -1.
  set_row(0, s.x, s.y, s.z, -s.dot(eye));
  set_row(1, u.x, u.y, u.z, -u.dot(eye));
  set_row(2, -f.x, -f.y, -f.z, f.dot(eye));
  set_row(3, 0, 0, 0, 1);
  return m;
}

Mat4 ShapeDrawList::projection_matrix() const {
  const float aspect = viewport_height == 0 ? 1.0f : float(viewport_width) / float(viewport_height);
  Mat4 m;
  // Here fov_or_width is the visible width in scene units; the height is that width divided by the
  // aspect. The entries not assigned in either branch must already be zero in a default Mat4.
  if (projection_kind == 1) {
    m.m[0] = 2.0f / fov_or_width;
    m.m[5] = 2.0f * aspect / fov_or_width;
    m.m[10] = -1.0f / (far - near);
    m.m[14] = -near / (far - near);
    m.m[15] = 1.0f;
  } else {
    // Here fov_or_width is the full vertical angle in radians and c the cotangent of its half.
    // m[11] makes w the distance ahead of the eye, so after the divide depth runs from 0 at near
    // to 1 at far.
    const float c = std::cos(fov_or_width / 2) / std::sin(fov_or_width / 2);
    m.m[0] = c / aspect;
    m.m[5] = c;
    m.m[10] = -far / (far - near);
    m.m[14] = -far * near / (far - near);
    m.m[11] = -1.0f;
  }
  return m;
}

Mat4 ShapeDrawList::viewport_projection() const {
  // Logical px → physical px, then the physical viewport → clip space.
  const float pw = float(viewport_width) * display_scale;
  const float ph = float(viewport_height) * display_scale;
  Mat4 clip = Mat4::identity();
  // With 200 logical px across, x = 50 maps to -0.5 at any display scale, since the scale cancels.
  // The negative y factor turns y down into clip space's y up.
  clip.m[0] = 2.0f / pw;
  clip.m[5] = -2.0f / ph;
  // Drops the incoming z, so together with m[14] every viewport shape lies at depth 0.5.
  clip.m[10] = 0.0f;
  clip.m[12] = -1.0f;
  clip.m[13] = 1.0f;
  clip.m[14] = 0.5f;
  return mat4_mul(clip, translate_scale(0, 0, display_scale, display_scale));
}

Mat4 ShapeDrawList::circle_model(Vec3 centre, Vec3 n, float radius) {
  Vec3 t{1, 0, 0}, b{0, 0, 1};
  // Within about 0.8° of the y axis the cross product with (0, 1, 0) is too short to give a stable
  // direction, so the fixed x and z axes stand in. The normal is expected at unit length, as it is
  // scaled by radius without normalizing.
  if (!(std::fabs(n.y) > 0.9999f)) {
    t = normalize(n.cross(Vec3{0, 1, 0}));
    b = normalize(n.cross(t));
  }
  return columns(t * radius, b * radius, n * radius, centre);
}

std::uint32_t ShapeDrawList::physical(std::uint32_t logical) const {
  // Rounds to whole pixels: a width of 1 at scale 1.5 gives 2.
  return round_to<std::uint32_t>(display_scale * static_cast<float>(logical));
}

ParamsData ShapeDrawList::record(const Mat4& xform, std::uint32_t color, std::uint32_t base_vertex,
                                 std::uint32_t vertex_count, std::uint32_t mode, LineWidths widths,
                                 float bias, std::uint32_t triangles, std::uint32_t snap) const {
  ParamsData p;
  p.xform_projection = xform.m;
  p.color = color;
  p.base_vertex = base_vertex;
  p.vertex_count = vertex_count;
  p.draw_mode = mode;
  p.width = physical(widths.line);
  p.outline_width = physical(widths.outline);
  p.depth_test_bias = bias;
  p._padding = triangles;
  p.pixel_snap_enabled = snap;
  return p;
}

void ShapeDrawList::add_scene_circle(Vec3 centre, Vec3 normal, float radius, LineWidths widths,
                                     float bias, std::uint32_t color) {
  const Mat4 xform = mat4_mul(mat4_mul(projection_matrix(), view_matrix()),
                              circle_model(centre, normal, radius));
  // 1536 is three vertices for each of 512 triangles. No points are stored for a circle, so the
  // next shape gets the same base_vertex.
  scene_params.push_back(record(xform, color, count32(scene_vertices.size()), 1536,
                                draw_mode::kCircle, widths, bias, 512, 1));
  scene_dirty = true;
}

void ShapeDrawList::add_scene_segments(std::span<const ScenePoint> points, const Mat4& model,
                                       LineWidths widths, float bias, std::uint32_t color) {
  const Mat4 xform = mat4_mul(mat4_mul(projection_matrix(), view_matrix()), model);
  const std::uint32_t n = count32(points.size());
  // Two triangles per segment of two points makes the triangle count equal to n. An empty span
  // still adds a record, with a count of 0.
  scene_params.push_back(record(xform, color, count32(scene_vertices.size()), n,
                                draw_mode::kSegments, widths, bias, n, 1));
  scene_vertices.insert(scene_vertices.end(), points.begin(), points.end());
  scene_dirty = true;
}

void ShapeDrawList::add_scene_points(std::span<const ScenePoint> points, const Mat4& model,
                                     LineWidths widths, float bias, std::uint32_t color) {
  const Mat4 xform = mat4_mul(mat4_mul(projection_matrix(), view_matrix()), model);
  const std::uint32_t n = count32(points.size());
  // Each point takes two triangles, so 3 points count 6.
  scene_params.push_back(record(xform, color, count32(scene_vertices.size()), n,
                                draw_mode::kPoints, widths, bias, 2 * n, 1));
  scene_vertices.insert(scene_vertices.end(), points.begin(), points.end());
  scene_dirty = true;
}

void ShapeDrawList::add_viewport_circle(float x, float y, float radius, LineWidths widths,
                                        std::uint32_t color) {
  const Mat4 xform = mat4_mul(viewport_projection(), translate_scale(x, y, radius, radius));
  viewport_params.push_back(record(xform, color, count32(viewport_vertices.size()), 1536,
                                   draw_mode::kCircle, widths, 0.0f, 512, 1));
  viewport_dirty = true;
}

void ShapeDrawList::add_viewport_segments(std::span<const ViewportPoint> points, LineWidths widths,
                                          std::uint32_t color) {
  const std::uint32_t n = count32(points.size());
  viewport_params.push_back(record(viewport_projection(), color, count32(viewport_vertices.size()),
                                   n, draw_mode::kSegments, widths, 0.0f, n, 1));
  viewport_vertices.insert(viewport_vertices.end(), points.begin(), points.end());
  viewport_dirty = true;
}

void ShapeDrawList::add_viewport_polyline(std::span<const ViewportPoint> points, LineWidths widths,
                                          std::uint32_t color, bool closed, bool pixel_snap) {
  // Fewer than two points form no line; returning here leaves list and flag untouched and keeps n
  // - 1 below from wrapping at zero.
  if (points.size() < 2) return;
  const std::uint32_t n = count32(points.size());
  // Closing adds an edge from last point to first: 5 points give 5 edges and 10 triangles, against
  // 4 and 8 when open.
  viewport_params.push_back(record(viewport_projection(), color, count32(viewport_vertices.size()),
                                   n, closed ? draw_mode::kClosedPolyline : draw_mode::kOpenPolyline,
                                   widths, 0.0f, closed ? 2 * n : 2 * (n - 1), pixel_snap ? 1 : 0));
  viewport_vertices.insert(viewport_vertices.end(), points.begin(), points.end());
  viewport_dirty = true;
}

void ShapeDrawList::add_viewport_points(std::span<const ViewportPoint> points, LineWidths widths,
                                        std::uint32_t color) {
  const std::uint32_t n = count32(points.size());
  viewport_params.push_back(record(viewport_projection(), color, count32(viewport_vertices.size()),
                                   n, draw_mode::kPoints, widths, 0.0f, 2 * n, 1));
  viewport_vertices.insert(viewport_vertices.end(), points.begin(), points.end());
  viewport_dirty = true;
}

void ShapeDrawList::add_viewport_rect_outline(float x, float y, float width, float height,
                                              LineWidths widths, std::uint32_t color) {
  const Mat4 xform = mat4_mul(viewport_projection(), translate_scale(x, y, width, height));
  viewport_params.push_back(record(xform, color, count32(viewport_vertices.size()), 4,
                                   draw_mode::kClosedPolyline, widths, 0.0f, 8, 1));
  // The corners of a unit square in perimeter order, so the closed polyline follows the four sides
  // and never a diagonal. The matrix supplies position and size.
  viewport_vertices.insert(viewport_vertices.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  viewport_dirty = true;
}

void ShapeDrawList::add_viewport_rect_fill(float x, float y, float width, float height,
                                           std::uint32_t color) {
  const Mat4 xform = mat4_mul(viewport_projection(), translate_scale(x, y, width, height));
  // A fill has no line or outline, hence zero widths, and its quad takes two triangles.
  viewport_params.push_back(record(xform, color, count32(viewport_vertices.size()), 4,
                                   draw_mode::kFilledQuad, {0, 0}, 0.0f, 2, 1));
  viewport_vertices.insert(viewport_vertices.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  viewport_dirty = true;
}

GpuBufferVector ShapeDrawList::create_params_buffer(const GpuResources& gpu) {
  // Room for one record makes the buffer 112 bytes long before any shape exists. CopyDst allows
  // later writes into it.
  return GpuBufferVector::new_zeroed(gpu, std::string(kParamsBufferLabel), sizeof(ParamsData), 1,
                                     WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
}

}  // namespace orvel
