/*
 * Caches overlay pipelines and the UV grid uniform in the viewport renderer, and records a panel's
 * overlay draws into a render pass. The work has two stages: the prepare and update functions
 * change the renderer and create GPU objects, while the paint functions take it as const and only
 * look things up. Preparation therefore has to come first, with the same target format, or the
 * draws concerned are silently left out. Group 0 holds the frame data for a whole paint, and draw
 * binds the rest from group 1.
 */
#include "core/state/viewport/overlay_resources.h"

#include <array>
#include <cmath>
#include <cstring>

#include "core/state/viewport/overlay_pipelines.h"
#include "gpu/gpu_resources.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

constexpr float kAspectEpsilon = 1.1920929e-7f;  // 2^-23

// The trailing zero fills the block to 16 bytes.
std::array<float, 4> grid_contents(const UvGridInputs& inputs) {
  return {float(inputs.resolution[0]), float(inputs.resolution[1]), inputs.aspect, 0.0f};
}

}  // namespace

const webgpu::RenderPipeline& overlay_pipeline(ViewportRenderer& renderer, const webgpu::Device& device,
                                               ViewportOverlay kind, WGPUTextureFormat format) {
  webgpu::RenderPipeline& slot = renderer.overlays[kind].pipelines[format];
  // A slot is filled on first use per kind and format; if creation yields nothing it stays empty
  // and the next call tries again.
  if (!slot) slot = create_overlay_pipeline(device, kind, format);
  return slot;
}

// Returns true when the uniform was written, the first time included, and false when the values
// already in the buffer still hold.
bool update_uv_grid_uniform(ViewportRenderer& renderer, GpuResources& gpu, const UvGridInputs& inputs) {
  const std::array<float, 4> contents = grid_contents(inputs);
  if (renderer.uv2d_grid_uniform_buffer) {
    // Compared with the values last written, not last requested, so many tiny aspect changes still
    // add up to a write.
    if (renderer.uv2d_grid_resolution == inputs.resolution &&
        std::fabs(renderer.uv2d_grid_aspect - inputs.aspect) <= kAspectEpsilon)
      return false;
    webgpu::wgpu().QueueWriteBuffer(gpu.queue().get(), renderer.uv2d_grid_uniform_buffer.get(), 0, contents.data(),
                                    sizeof contents);
  } else {
    // Created mapped, so the first contents go in by memcpy without a queue write; the unmap must
    // come before the GPU uses the buffer.
    renderer.uv2d_grid_uniform_buffer =
        webgpu::create_buffer(gpu.device(), "render::renderer::uv2d_grid::uniform_buffer",
                              WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, sizeof contents, true);
    std::memcpy(webgpu::wgpu().BufferGetMappedRange(renderer.uv2d_grid_uniform_buffer.get(), 0, sizeof contents),
                contents.data(), sizeof contents);
    webgpu::wgpu().BufferUnmap(renderer.uv2d_grid_uniform_buffer.get());
    // Made once: later updates write into the same buffer, so this group stays valid.
    renderer.uv2d_grid_bind_group = webgpu::create_bind_group(
        gpu.device(), create_grid_layout(gpu.device()), {webgpu::bind_buffer(0, renderer.uv2d_grid_uniform_buffer)},
        "render::renderer::uv2d_grid::bind_group");
  }
  renderer.uv2d_grid_resolution = inputs.resolution;
  renderer.uv2d_grid_aspect = inputs.aspect;
  return true;
}

// The spans point at static arrays, so a caller may keep them. A content value with no case yields
// an empty span.
std::span<const ViewportOverlay> overlay_kinds(model::ViewportSceneContent content) {
  static constexpr ViewportOverlay kScene[] = {ViewportOverlay::Surface3dSolid, ViewportOverlay::Surface3dWireframe};
  static constexpr ViewportOverlay kUv[] = {ViewportOverlay::Uv2dGrid, ViewportOverlay::Uv2dSolid,
                                            ViewportOverlay::Uv2dSolidSymmetry, ViewportOverlay::Uv2dWireframe,
                                            ViewportOverlay::Uv2dWireframePadding};
  static constexpr ViewportOverlay kBoard[] = {ViewportOverlay::ReferenceImage, ViewportOverlay::ReferenceBackground};
  switch (content) {
    case model::ViewportSceneContent::Scene3d:
      return kScene;
    case model::ViewportSceneContent::Uv2d:
      return kUv;
    case model::ViewportSceneContent::ReferenceBoard:
      return kBoard;
  }
  return {};
}

void prepare_overlay_pipelines(ViewportRenderer& renderer, const webgpu::Device& device, WGPUTextureFormat format,
                               model::ViewportSceneContent content) {
  for (ViewportOverlay kind : overlay_kinds(content)) overlay_pipeline(renderer, device, kind, format);
}

namespace {

using webgpu::wgpu;

// Uses find because the renderer is const here and operator[] would insert an entry. Null means no
// pipeline was prepared for this kind and format, and draw then does nothing.
WGPURenderPipeline made(const ViewportRenderer& renderer, ViewportOverlay kind, WGPUTextureFormat format) {
  const auto kind_it = renderer.overlays.find(kind);
  if (kind_it == renderer.overlays.end()) return nullptr;
  const auto it = kind_it->second.pipelines.find(format);
  return it == kind_it->second.pipelines.end() ? nullptr : it->second.get();
}

std::uint32_t count32(std::uint64_t n) { return static_cast<std::uint32_t>(n); }

// Binds `groups` from group 1 on (null entries are skipped) and draws `vertices` of instance 0.
void draw(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, std::initializer_list<WGPUBindGroup> groups,
          WGPUBuffer vertex_buffer, std::uint32_t vertices) {
  if (!pipeline || vertices == 0) return;
  // One null group cancels the whole draw, and this is settled before any state is set on the
  // pass.
  for (WGPUBindGroup g : groups)
    if (!g) return;
  wgpu().RenderPassEncoderSetPipeline(pass, pipeline);
  std::uint32_t index = 1;
  for (WGPUBindGroup g : groups) wgpu().RenderPassEncoderSetBindGroup(pass, index++, g, 0, nullptr);
  if (vertex_buffer) wgpu().RenderPassEncoderSetVertexBuffer(pass, 0, vertex_buffer, 0, WGPU_WHOLE_SIZE);
  wgpu().RenderPassEncoderDraw(pass, vertices, 1, 0, 0);
}

}  // namespace

void paint_panel_overlays(WGPURenderPassEncoder pass, const ViewportRenderer& renderer, const OverlayPaint& paint) {
  if (!paint.frame_data || !paint.custom_draw) return;
  OverlayFacts facts = paint.facts;
  // Both flags are taken from the pointers, overriding what the caller set, so the list can only
  // name a surface that is present.
  facts.active_surface_has_buffers = paint.active != nullptr;
  facts.placeholder_has_buffers = paint.placeholder != nullptr;
  const std::vector<OverlayDraw> draws = overlay_draws(facts);
  if (draws.empty()) return;
  // Stays bound across the pipeline changes below, since group 0 has the same layout in each
  // overlay pipeline.
  wgpu().RenderPassEncoderSetBindGroup(pass, 0, paint.frame_data, 0, nullptr);
  // Not null here: a missing active surface gives an empty list, which has already returned.
  const model::MeshSurfaceGpuBuffers& a = *paint.active;
  auto pipeline = [&](ViewportOverlay kind) { return made(renderer, kind, paint.format); };
  for (OverlayDraw d : draws) {
    switch (d) {
      case OverlayDraw::Surface3dSolid:
        draw(pass, pipeline(ViewportOverlay::Surface3dSolid),
             {paint.scene_depth, paint.custom_draw, a.surface_data_bind_group.get()}, a.vertex_buffer.buffer.get(),
             3 * count32(a.triangle_count));
        break;
      // Each segment takes six vertices, two triangles, with no vertex buffer: 100 segments draw
      // 600 vertices.
      case OverlayDraw::Surface3dWireframe:
        draw(pass, pipeline(ViewportOverlay::Surface3dWireframe),
             {paint.scene_depth, a.wire_bind_group.get(), paint.custom_draw}, nullptr,
             6 * count32(a.wire_segment_count));
        break;
      case OverlayDraw::Uv2dSymmetry: {
        // The list holds this draw only when the placeholder pointer is set, so the dereference
        // relies on the flag above.
        const model::MeshSurfaceGpuBuffers& p = *paint.placeholder;
        draw(pass, pipeline(ViewportOverlay::Uv2dSolidSymmetry), {paint.custom_draw, p.surface_data_bind_group.get()},
             p.vertex_buffer.buffer.get(), 3 * count32(p.triangle_count));
        break;
      }
      case OverlayDraw::Uv2dSolid:
        draw(pass, pipeline(ViewportOverlay::Uv2dSolid), {paint.custom_draw, a.surface_data_bind_group.get()},
             a.vertex_buffer.buffer.get(), 3 * count32(a.triangle_count));
        break;
      case OverlayDraw::Uv2dGrid:
        draw(pass, pipeline(ViewportOverlay::Uv2dGrid), {paint.custom_draw, renderer.uv2d_grid_bind_group.get()},
             nullptr, 6);
        break;
      case OverlayDraw::Uv2dWireframe:
        draw(pass, pipeline(ViewportOverlay::Uv2dWireframe),
             {a.uv_wire_bind_group.get(), paint.custom_draw, a.surface_data_bind_group.get()}, nullptr,
             6 * count32(a.uv_wire_segment_count));
        // Padding segments come after the wireframe and so blend over it.
        if (a.padding_segment_count != 0)
          draw(pass, pipeline(ViewportOverlay::Uv2dWireframePadding),
               {a.padding_bind_group.get(), paint.custom_draw, a.surface_data_bind_group.get()}, nullptr,
               6 * count32(a.padding_segment_count));
        break;
    }
  }
}

void paint_reference_background(WGPURenderPassEncoder pass, const ViewportRenderer& renderer,
                                WGPUTextureFormat format, WGPUBindGroup frame_data, WGPUBindGroup custom_draw) {
  if (!frame_data) return;
  wgpu().RenderPassEncoderSetBindGroup(pass, 0, frame_data, 0, nullptr);
  // Three vertices without a buffer make one triangle; a null custom_draw is caught inside draw.
  draw(pass, made(renderer, ViewportOverlay::ReferenceBackground, format), {custom_draw}, nullptr, 3);
}

}  // namespace orvel
