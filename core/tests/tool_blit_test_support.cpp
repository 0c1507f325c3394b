/*
 * Builds tool blit views on the CPU by casting one ray per pixel at a small mesh. For each mirror
 * transform the builder derives the view and projection matrices, inverts their product to turn
 * pixel centres into rays, and records the nearest triangle with its weights and snapped UV.
 * Canvases come last, because filling them reads the finished pixels. The plane and camera helpers
 * supply matching input for those rays, while the patterned canvases are independent data for
 * other tests.
 */
#include "tool_blit_test_support.h"

#include <cfenv>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/fatal.h"
#include "core/model/canvas_storage.h"
#include "core/model/expand_geometry.h"
#include "core/state/viewport/tool_blit.h"
#include "mathlib/mat4_ops.h"

namespace orvel::testing {

std::vector<model::CanvasStorage> patterned_canvases(std::int32_t side, bool colour_only) {
  std::vector<model::CanvasStorage> out;
  for (auto format : {model::CanvasFormat::ByteColor, model::CanvasFormat::FloatColor,
                      model::CanvasFormat::ByteChannel, model::CanvasFormat::FloatChannel}) {
    // The colour formats come first in the list, so they sit at indices 0 and 1 whether or not the
    // channel formats are skipped.
    if (colour_only && (format == model::CanvasFormat::ByteChannel || format == model::CanvasFormat::FloatChannel))
      continue;
    model::CanvasStorage c = *model::allocate_canvas(format, side, side);
    std::visit(
        [](auto& data) {
          std::uint32_t i = 0;
          for (auto& page : data.pages)
            for (auto& t : page) {
              // The byte wraps at 256: texel 7 gives 259 % 256 = 3 in channel 0 and 350 % 256 = 94
              // in channel 1. Float formats store the same bytes divided by 255, so canvases of
              // different formats hold matching values.
              const auto v = [&](std::uint32_t k) { return static_cast<std::uint8_t>((i * 37u + k * 91u) % 256u); };
              using T = std::decay_t<decltype(t)>;
              if constexpr (std::is_same_v<T, model::Rgba8Texel>) t = {v(0), v(1), v(2), v(3)};
              else if constexpr (std::is_same_v<T, model::Rgba32FTexel>) t = {v(0) / 255.0f, v(1) / 255.0f, v(2) / 255.0f, v(3) / 255.0f};
              else if constexpr (std::is_same_v<T, std::uint8_t>) t = v(0);
              else t = v(0) / 255.0f;
              ++i;
            }
        },
        c.value);
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

Vec3 vec(const model::Vec3f& v) { return {v[0], v[1], v[2]}; }

Vec3 unproject(const Mat4& inverse, float x, float y, float z) {
  const Vec4 p = mat4_mul_vec4(inverse, {x, y, z, 1});
  return Vec3{p.x, p.y, p.z} * (1.0f / p.w);
}

// t counts in lengths of the unnormalised direction; b1 and b2 weigh corners p1 and p2, which
// leaves 1 - b1 - b2 for p0.
struct Hit {
  float t = 0, b1 = 0, b2 = 0;
};

// Moller-Trumbore, both faces.
std::optional<Hit> intersect(Vec3 origin, Vec3 dir, Vec3 p0, Vec3 p1, Vec3 p2) {
  const Vec3 e1 = p1 - p0, e2 = p2 - p0;
  const Vec3 pv = dir.cross(e2);
  const float det = e1.dot(pv);
  // A determinant near zero means a ray parallel to the triangle or a triangle without area, and
  // the division below would blow up.
  if (std::fabs(det) < 1e-12f) return std::nullopt;
  const float inv = 1.0f / det;
  const Vec3 tv = origin - p0;
  const float u = tv.dot(pv) * inv;
  if (u < 0.0f || u > 1.0f) return std::nullopt;
  const Vec3 qv = tv.cross(e1);
  const float v = dir.dot(qv) * inv;
  if (v < 0.0f || u + v > 1.0f) return std::nullopt;
  return Hit{e2.dot(qv) * inv, u, v};
}

}  // namespace

model::MeshSurface tool_blit_plane() {
  model::MeshSurface s;
  s.source_mesh.positions =
      model::SharedArray<model::Vec3f>({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
  s.source_mesh.indices = model::SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3});
  // UVs are stored per triangle corner, six in all, and are not looked up through the indices:
  // corner c of triangle t is entry 3 * t + c. Positions are shared, four for the two triangles.
  s.source_mesh.uvs =
      model::SharedArray<model::Vec2f>({{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
  s.source_triangle_states = {{1, 1}, {1, 1}};
  return s;
}

model::LiveMeshSurface unmirrored_live_plane(model::SharedArray<model::Vec3f> normals) {
  model::LiveMeshSurface plane;
  plane.record = tool_blit_plane();
  // Symmetry mirrors x by default, so the axes have to be switched off explicitly.
  plane.record.symmetry.axis = {false, false, false};
  if (!normals.empty()) plane.record.source_mesh.normals = std::move(normals);
  model::compute_expand_geometry(plane, {}, false);
  return plane;
}

model::Camera tool_blit_plane_camera(float extent) {
  model::Camera c;
  c.projection = model::ProjectionType::orthographic(extent);
  // The plane at z = 0 lies 5 units ahead, between the near and far distances. With an extent of 4
  // its width of 2 covers half the view.
  c.position = {0, 0, 5};
  c.forward = {0, 0, -1};
  c.up = {0, 1, 0};
  c.near = 0.1f;
  c.far = 10.0f;
  return c;
}

std::vector<ToolBlitView> build_tool_blit_views(const model::MeshSurface& surface,
                                                const model::Camera& camera, std::int32_t width,
                                                std::int32_t height,
                                                const std::vector<Mat4>& transforms,
                                                const model::CanvasLayer& layer,
                                                const model::DomainContainer* domains) {
  const auto positions = surface.source_mesh.positions.span();
  const auto indices = surface.source_mesh.indices.span();
  const auto uvs = surface.source_mesh.uvs.span();
  const float lw = float(layer.resolution[0]), lh = float(layer.resolution[1]);
  std::vector<ToolBlitView> views;
  for (const Mat4& mirror : transforms) {
    ToolBlitView v = ToolBlitView::fresh(width, height);
    v.mirror = mirror;
    v.view = tool_blit_view_matrix(camera, mirror);
    v.projection = tool_blit_projection(camera, width, height, mirror);
    v.layer_resolution = {std::uint32_t(layer.resolution[0]), std::uint32_t(layer.resolution[1])};
    // The mirror enters only through these matrices. Rays are therefore cast against the mesh's
    // own positions, and triangle indices mean the same in each view.
    const Mat4 inverse = mat4_inverse(mat4_mul(v.projection, v.view));
    v.pixels.resize(std::size_t(width) * std::size_t(height));
    for (std::int32_t py = 0; py < height; ++py) {
      for (std::int32_t px = 0; px < width; ++px) {
        // Row 0 is the top of the panel while clip y points up, hence the flip. On an 8 by 8
        // panel, pixel (5, 2) has its centre at x = 0.375, y = 0.375.
        const float x = (px + 0.5f) / width * 2.0f - 1.0f, y = 1.0f - (py + 0.5f) / height * 2.0f;
        // Depth is reversed: 1 is the near plane and 0 the far one.
        const Vec3 near = unproject(inverse, x, y, 1.0f), far = unproject(inverse, x, y, 0.0f);
        ToolBlitPixel& out = v.pixels[std::size_t(py) * width + px];
        out.triangle = ToolBlitPixel::kNoSurface;
        float best = INFINITY;
        for (std::uint32_t t = 0; t < indices.size() / 3; ++t) {
          const Vec3 p[3] = {vec(positions[indices[3 * t]]), vec(positions[indices[3 * t + 1]]),
                             vec(positions[indices[3 * t + 2]])};
          const auto hit = intersect(near, far - near, p[0], p[1], p[2]);
          // On equal depth the earlier triangle stays, so a pixel on a shared edge takes the lower
          // index.
          if (!hit || hit->t >= best) continue;
          best = hit->t;
          const float b0 = 1.0f - hit->b1 - hit->b2;
          out.triangle = t;
          out.barycentric = {b0, hit->b1};
          const auto uv0 = uvs[3 * t], uv1 = uvs[3 * t + 1], uv2 = uvs[3 * t + 2];
          // The interpolated UV then snaps to a texel centre: with a layer 10 wide, u = 0.33 gives
          // 2.8, rounds to 3 and becomes 0.35.
          const float u = b0 * uv0[0] + hit->b1 * uv1[0] + hit->b2 * uv2[0];
          const float w = b0 * uv0[1] + hit->b1 * uv1[1] + hit->b2 * uv2[1];
          // the shader's round: ties to even
          const float su = (std::nearbyint(u * lw - 0.5f) + 0.5f) / lw;
          const float sv = (std::nearbyint(w * lh - 0.5f) + 0.5f) / lh;
          out.uv = {su, sv};
        }
      }
    }
    if (domains) {
      for (std::size_t d = 0; d < domains->domain_count(); ++d) {
        auto canvas = model::allocate_canvas(domains->domain(d)->format, width, height);
        if (!canvas) fatal("test canvas");
        v.canvases.push_back(std::move(*canvas));
        // Index d selects both the canvas just pushed and the layer's storage, so the canvas must
        // be added first. Domain 0 defaults to white, the others to opaque black.
        fill_tool_blit_canvas(v, layer, d, d == 0 ? model::Color{1, 1, 1, 1} : model::Color{0, 0, 0, 1});
      }
    }
    views.push_back(std::move(v));
  }
  return views;
}

}  // namespace orvel::testing
