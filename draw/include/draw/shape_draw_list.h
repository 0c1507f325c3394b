#pragma once
// Overlay geometry the viewport draws over the model: circles, segments, polylines, points
// and rectangles, in the 3D scene or in the viewport's pixel space, each as one parameter
// record with its complete clip-space transform.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "mathlib/vec.h"

namespace orvel {

class GpuResources;
class GpuBufferVector;

// One shape's parameters as the draw-list shaders read them (112 bytes).
struct ParamsData {
  std::array<float, 16> xform_projection{};  // column-major
  std::uint32_t color = 0;                   // RGBA, red lowest
  std::uint32_t base_vertex = 0;
  std::uint32_t vertex_count = 0;
  std::uint32_t draw_mode = 0;
  std::uint32_t width = 0;          // physical px
  std::uint32_t outline_width = 0;  // physical px
  float depth_test_bias = 0;
  std::uint32_t _padding = 0;       // triangle count; the shaders ignore it
  std::uint32_t pixel_snap_enabled = 0;
  std::uint32_t _pad1 = 0, _pad2 = 0, _pad3 = 0;
};
static_assert(sizeof(ParamsData) == 112);

namespace draw_mode {
inline constexpr std::uint32_t kCircle = 0;
inline constexpr std::uint32_t kOpenPolyline = 1;
inline constexpr std::uint32_t kClosedPolyline = 2;
inline constexpr std::uint32_t kSegments = 3;
inline constexpr std::uint32_t kPoints = 4;
inline constexpr std::uint32_t kFilledQuad = 5;
inline constexpr std::uint32_t kTriangles = 6;
}  // namespace draw_mode

struct ScenePoint {
  float x = 0, y = 0, z = 0;
  float _pad = 0;
};
static_assert(sizeof(ScenePoint) == 16);

struct ViewportPoint {
  float x = 0, y = 0;
};
static_assert(sizeof(ViewportPoint) == 8);

// Line and outline widths in logical px.
struct LineWidths {
  std::uint32_t line = 0;
  std::uint32_t outline = 0;
};

// Column-major 4 × 4 product a × b.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

class ShapeDrawList {
 public:
  static constexpr const char* kParamsBufferLabel = "ShapeDrawList_ParamsBuffer";
  static constexpr const char* kVertexBufferLabel = "ShapeDrawList_VertexBuffer";

  std::vector<ParamsData> scene_params;
  std::vector<ScenePoint> scene_vertices;
  bool scene_dirty = false;
  std::vector<ParamsData> viewport_params;
  std::vector<ViewportPoint> viewport_vertices;
  bool viewport_dirty = false;

  // The view, set by the owner before shapes are added.
  std::int32_t viewport_width = 0;   // logical px
  std::int32_t viewport_height = 0;
  std::uint32_t projection_kind = 0;  // 1 orthographic, other perspective
  float fov_or_width = 0;
  Vec3 eye;
  Vec3 direction;
  Vec3 up{0, 1, 0};
  float far = 0;
  float near = 0;
  float display_scale = 1.0f;

  Mat4 view_matrix() const;
  Mat4 projection_matrix() const;
  // Maps logical viewport px (y down) to clip space through physical px.
  Mat4 viewport_projection() const;

  void add_scene_circle(Vec3 centre, Vec3 normal, float radius, LineWidths widths,
                        float depth_test_bias, std::uint32_t color);
  void add_scene_segments(std::span<const ScenePoint> points, const Mat4& model, LineWidths widths,
                          float depth_test_bias, std::uint32_t color);
  void add_scene_points(std::span<const ScenePoint> points, const Mat4& model, LineWidths widths,
                        float depth_test_bias, std::uint32_t color);

  void add_viewport_circle(float x, float y, float radius, LineWidths widths, std::uint32_t color);
  void add_viewport_segments(std::span<const ViewportPoint> points, LineWidths widths,
                             std::uint32_t color);
  void add_viewport_polyline(std::span<const ViewportPoint> points, LineWidths widths,
                             std::uint32_t color, bool closed, bool pixel_snap);
  void add_viewport_points(std::span<const ViewportPoint> points, LineWidths widths,
                           std::uint32_t color);
  void add_viewport_rect_outline(float x, float y, float width, float height, LineWidths widths,
                                 std::uint32_t color);
  void add_viewport_rect_fill(float x, float y, float width, float height, std::uint32_t color);

  // The zeroed GPU buffer for the parameter records: room for one, length 0.
  static GpuBufferVector create_params_buffer(const GpuResources& gpu);

  // Model matrix of a 3D circle (columns radius·T, radius·B, radius·N, centre).
  static Mat4 circle_model(Vec3 centre, Vec3 normal, float radius);

 private:
  std::uint32_t physical(std::uint32_t logical) const;
  ParamsData record(const Mat4& xform, std::uint32_t color, std::uint32_t base_vertex,
                    std::uint32_t vertex_count, std::uint32_t mode, LineWidths widths,
                    float bias, std::uint32_t triangles, std::uint32_t snap) const;
};

}  // namespace orvel
