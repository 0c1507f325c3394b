#pragma once
// What the tool blit leaves for the tools: per panel pixel and mirror transform, the visible
// triangle, its barycentric weights and the centre of the active layer's texel (whose world
// position is worked out from these when asked); and the screen picture of the active layer
// per paint domain.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/model/canvas.h"
#include "mathlib/vec.h"
#include "record/fixed_arrays.h"
#include "webgpu/handles.h"

namespace orvel {

struct ToolBlitPixel {
  static constexpr std::uint32_t kNoSurface = 0xFFFFFFFF;

  std::array<float, 2> barycentric{};  // weights of corners 0 and 1; corner 2 has the rest
  std::array<float, 2> uv{};           // centre of the layer texel under the pixel
  std::uint32_t triangle = 0;          // kNoSurface: nothing here, every other field 0
};

// One per mirror transform; index 0 is the unmirrored view.
struct ToolBlitView {
  Mat4 mirror = Mat4::identity();
  Mat4 view = Mat4::identity();        // of the mirrored camera
  Mat4 projection = Mat4::identity();  // after the mirroring flip
  std::array<std::int32_t, 2> resolution{};
  std::array<std::uint32_t, 2> layer_resolution{};
  std::vector<ToolBlitPixel> pixels;          // row-major from the top row
  std::vector<model::CanvasStorage> canvases;  // layer mask, then the custom domains in order

  // A view never rendered: identity matrices, no pixels, no canvases.
  static ToolBlitView fresh(std::int32_t width, std::int32_t height) {
    ToolBlitView v;
    v.resolution = {width, height};
    return v;
  }
};

// The pixel at (x, y) of a view when a surface triangle of a surface with `triangle_count`
// triangles lies under it; null outside the view, over no surface, and for a triangle index
// the surface does not have (the pixels may be older than the surface). Every tool reads
// pixels through it.
inline const ToolBlitPixel* tool_blit_pixel_at(const ToolBlitView& view, std::int32_t x,
                                               std::int32_t y, std::uint64_t triangle_count) {
  const auto [w, h] = view.resolution;
  if (x < 0 || y < 0 || x >= w || y >= h) return nullptr;
  const std::uint64_t k = std::uint64_t(y) * std::uint64_t(w) + std::uint64_t(x);
  if (k >= view.pixels.size()) return nullptr;
  const ToolBlitPixel& p = view.pixels[k];
  if (p.triangle == ToolBlitPixel::kNoSurface || p.triangle >= triangle_count) return nullptr;
  return &p;
}

// The world position of the layer texel centre under a covered pixel, worked out from its
// triangle as the blit's shader would: the point of the triangle with the centre's UV, or the
// pixel's own point when the triangle has no UV area or the centre lies past corner 0's side.
// A corner past the arrays counts as zero, as in the surface's vertex buffer. The pixels do not
// keep it: it would add 12 bytes to every pixel of every view.
model::Vec3f tool_blit_texel_position(const ToolBlitPixel& pixel, std::span<const model::Vec3f> positions,
                                      std::span<const std::uint32_t> indices, std::span<const model::Vec2f> uvs);

// What a panel's views were last rendered into, kept for the next blit of the same size
// (the driver zero-fills every fresh texture and buffer, which on a software device costs more
// than the render), and what that render was made from: a blit whose cameras, size, mesh and
// layer resolution are the same keeps its pixels and only refills the canvases.
struct ToolBlitTargets {
  std::uint32_t width = 0, height = 0, stride = 0;  // stride: texels per row of the textures
  webgpu::Texture target0, target1, depth;
  webgpu::TextureView view0, view1, depth_view;
  webgpu::Buffer staging[2];
  // Held, so that no later buffer can take its handle.
  webgpu::Buffer rendered_vertices;
  std::uint64_t rendered_triangles = 0;
  std::array<std::uint32_t, 2> rendered_layer_resolution{};
  std::vector<Mat4> rendered_view_projections;  // per view; empty when nothing is kept
};

// Built on a panel's first blit and kept with it.
struct ToolBlitPipelines {
  webgpu::RenderPipeline pipeline_ccw;
  webgpu::RenderPipeline pipeline_cw;
  webgpu::BindGroupLayout camera_layout;
  webgpu::BindGroupLayout triangle_data_layout;
  std::optional<ToolBlitTargets> targets;
};

}  // namespace orvel
