/*
 * Uploads a panel overlay's shape and image lists to GPU buffers and records their draws in a
 * render pass. build_scene_draw_list goes first, with a command encoder: it makes the three
 * resource sets on first use, has sync_draw_list bring their buffers up to date, and remakes bind
 * groups when a bound buffer changes. paint_scene_draw_list then draws from those sets, but takes
 * vertex counts and texture choices from the CPU lists. A set's drawable flag and bind group carry
 * the result of the first half to the second. Group 0 holds the viewport bindings, group 1 the
 * set's buffers, and group 2 the scene depth or an image texture.
 */
#include "core/state/viewport/scene_draw_list.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "base/fatal.h"
#include "core/state/viewport/draw_list_sync.h"
#include "core/state/viewport/overlay_pipelines.h"
#include "core/state/viewport/viewport_frame_data.h"
#include <fmt/format.h>
#include "gpu/gpu_resources.h"
#include "shaders/shaders.h"
#include "webgpu/premultiplied_pipeline.h"
#include "webgpu/texture_layout.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

using webgpu::wgpu;

constexpr WGPUBufferUsage kArrayUsage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
constexpr WGPUShaderStage kVertexFragment = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;

// Decides a set's bindings: Scene has points, project constants and scene depth, Viewport has
// points alone, and Image has no points but takes a texture in group 2.
enum class SetKind { Scene, Viewport, Image };

std::string label(const std::string& name, const char* part) { return fmt::format("draw::{}::{}", name, part); }

// Binding 0 is the parameter records, 1 the points and 2 the project constants, giving three
// entries for Scene, two for Viewport and one for Image. rebuild_bind_group has to supply the same
// entries, or the bind group will not fit this layout.
webgpu::BindGroupLayout buffer_layout(const webgpu::Device& device, SetKind kind, const std::string& name) {
  std::vector<WGPUBindGroupLayoutEntry> entries{
      webgpu::buffer_layout_entry(0, kVertexFragment, WGPUBufferBindingType_ReadOnlyStorage)};
  if (kind != SetKind::Image)
    entries.push_back(webgpu::buffer_layout_entry(1, WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage));
  if (kind == SetKind::Scene)
    entries.push_back(webgpu::buffer_layout_entry(2, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform));
  return webgpu::create_bind_group_layout(device, label(name, "buffer_bindings_layout"), entries);
}

webgpu::RenderPipeline create_pipeline(const webgpu::Device& device, const DrawListResourceSet& set,
                                       WGPUTextureFormat format) {
  return webgpu::create_premultiplied_pipeline(device, set.pipeline_layout.get(), set.shader.get(), "main_vs",
                                               "main_fs", format, label(set.name, "pipeline"));
}

// The steps depend on each other: labels need the name, the pipeline layout needs the group
// layouts, and create_pipeline reads the name, shader and pipeline layout from the half-filled
// set. The format is built into the pipeline, so a pass that draws with it needs a colour target
// of that format.
DrawListResourceSet create_set(const GpuResources& gpu, SetKind kind, WGPUTextureFormat format) {
  const webgpu::Device& device = gpu.device();
  DrawListResourceSet set;
  set.name = kind == SetKind::Scene      ? "Scene Draw List Resources"
             : kind == SetKind::Viewport ? "Viewport Draw List Resources"
                                         : "Image Draw List Resources";
  set.viewport_bindings_layout = webgpu::create_bind_group_layout(
      device, label(set.name, "viewport_bindings_layout"),
      {webgpu::buffer_layout_entry(0, kVertexFragment, WGPUBufferBindingType_Uniform)});
  set.buffer_bindings_layout = buffer_layout(device, kind, set.name);
  // The scene depth is the framebuffer's own depth group, so the layout is the same.
  set.extra_bindings_layout = kind == SetKind::Scene   ? create_scene_depth_layout(device)
                              : kind == SetKind::Image ? create_image_texture_layout(device)
                                                       : webgpu::BindGroupLayout();
  const shaders::DrawListShader text = kind == SetKind::Scene      ? shaders::DrawListShader::SceneShapes
                                       : kind == SetKind::Viewport ? shaders::DrawListShader::ViewportShapes
                                                                   : shaders::DrawListShader::Images;
  set.shader = webgpu::create_wgsl_module(device, label(set.name, "shader"), shaders::draw_list(text));
  // A layout's position here is its group number. Viewport shapes have no extra layout, so their
  // pipeline has groups 0 and 1 and draw_shapes must not be given a group 2 for them.
  std::vector<WGPUBindGroupLayout> groups{set.viewport_bindings_layout.get(), set.buffer_bindings_layout.get()};
  if (set.extra_bindings_layout) groups.push_back(set.extra_bindings_layout.get());
  set.pipeline_layout = webgpu::create_pipeline_layout(device, label(set.name, "pipeline_layout"), groups);
  set.pipeline = create_pipeline(device, set, format);
  // Images leave set.points empty; upload and rebuild_bind_group test for that to leave out
  // binding 1.
  if (kind == SetKind::Image) {
    set.params = GpuBufferVector::new_zeroed(gpu, std::string("ImageDrawList_ParamsBuffer"), sizeof(ImageParams), 1,
                                             kArrayUsage);
  } else {
    set.params = ShapeDrawList::create_params_buffer(gpu);
    const std::uint64_t point_size = kind == SetKind::Scene ? sizeof(ScenePoint) : sizeof(ViewportPoint);
    set.points = GpuBufferVector::new_zeroed(gpu, std::string(ShapeDrawList::kVertexBufferLabel), point_size, 1,
                                             kArrayUsage);
  }
  return set;
}

SceneDrawListResources create_resources(const GpuResources& gpu, WGPUTextureFormat format) {
  SceneDrawListResources r;
  r.scene = create_set(gpu, SetKind::Scene, format);
  r.viewport = create_set(gpu, SetKind::Viewport, format);
  r.image = create_set(gpu, SetKind::Image, format);
  const ProjectConstants defaults;
  // The buffer is created already mapped, so the defaults are copied in without a queue write. It
  // must be unmapped before submitted work may read it.
  r.default_constants = webgpu::create_buffer(gpu.device(), "draw::shape_draw_list::default_constants",
                                              WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, sizeof defaults,
                                              true);
  std::memcpy(wgpu().BufferGetMappedRange(r.default_constants.get(), 0, sizeof defaults), &defaults,
              sizeof defaults);
  wgpu().BufferUnmap(r.default_constants.get());
  return r;
}

// Pass constants for the Scene set and null for the other two, whose layouts have no binding 2.
// The handle is remembered so that upload can notice when a frame brings a different constants
// buffer.
void rebuild_bind_group(const webgpu::Device& device, DrawListResourceSet& set, WGPUBuffer constants) {
  std::vector<WGPUBindGroupEntry> entries{webgpu::bind_buffer(0, set.params->buffer())};
  if (set.points) entries.push_back(webgpu::bind_buffer(1, set.points->buffer()));
  if (constants) {
    WGPUBindGroupEntry e{};
    e.binding = 2;
    e.buffer = constants;
    e.size = WGPU_WHOLE_SIZE;
    entries.push_back(e);
  }
  set.bind_group = webgpu::create_bind_group(device, set.buffer_bindings_layout, entries, label(set.name, "bind_group"));
  set.bound_constants = constants;
}

template <class T>
std::span<const std::byte> bytes(const std::vector<T>& v) {
  return std::as_bytes(std::span(v));
}

void upload(GpuResources& gpu, const webgpu::CommandEncoder& encoder, DrawListResourceSet& set, bool& dirty,
            std::span<const std::byte> params, std::span<const std::byte> points, WGPUBuffer constants) {
  // The flag is read before sync_draw_list receives it by reference and may change it. A clean
  // call leaves set.drawable as the last dirty call set it.
  const bool was_dirty = dirty;
  const DrawListUpload up = sync_draw_list(gpu, encoder, dirty, *set.params, params,
                                           set.points ? &*set.points : nullptr, points, gpu.limits());
  if (was_dirty) set.drawable = up.drawable;
  if (!up.drawable) return;
  // The group is remade when the sync asks for it, when there is none yet, or when the constants
  // buffer differs, for example when a frame supplies its own after the defaults were bound.
  if (up.rebuild_bind_group || !set.bind_group || set.bound_constants != constants)
    rebuild_bind_group(gpu.device(), set, constants);
}

}  // namespace

// The image pipeline takes its group 2 from this layout, so the bind groups in
// ImageDrawList::textures have to fit it.
webgpu::BindGroupLayout create_image_texture_layout(const webgpu::Device& device) {
  return webgpu::create_texture_sampler_layout(
      device, "draw::Image Draw List Resources::texture_bindings_layout", kVertexFragment);
}

void build_scene_draw_list(SceneDrawListCell& cell, PanelOverlay& overlay, const ViewportFrameData* frame,
                           GpuResources& gpu, const webgpu::CommandEncoder& encoder, WGPUTextureFormat format) {
  // If the cell is already borrowed, the function returns before it touches the overlay, so the
  // dirty flags stay set for a later call.
  auto slot = cell.try_borrow_mut();
  if (!slot) {
    // A failed diagnostic write is not worth stopping for.
    (void)std::fputs("Failed to borrow shape canvas resources\n", stderr);
    return;
  }
  std::optional<SceneDrawListResources>& resources = **slot;
  // The format is read at this first creation and not again: existing sets keep the pipelines they
  // were made with.
  if (!resources) {
    // Headless devices have no window format; the panels' off-screen targets are RGBA8.
    resources = create_resources(gpu, format == WGPUTextureFormat_Undefined ? WGPUTextureFormat_RGBA8Unorm : format);
    // A fresh set holds nothing yet: every list is written on this first call.
    overlay.draw_list.scene_dirty = overlay.draw_list.viewport_dirty = overlay.images.dirty = true;
  }
  ShapeDrawList& shapes = overlay.draw_list;
  const WGPUBuffer constants =
      frame && frame->project_constants_buffer ? frame->project_constants_buffer.get() : resources->default_constants.get();
  upload(gpu, encoder, resources->scene, shapes.scene_dirty, bytes(shapes.scene_params), bytes(shapes.scene_vertices),
         constants);
  upload(gpu, encoder, resources->viewport, shapes.viewport_dirty, bytes(shapes.viewport_params),
         bytes(shapes.viewport_vertices), nullptr);
  upload(gpu, encoder, resources->image, overlay.images.dirty, bytes(overlay.images.params), {}, nullptr);
}

namespace {

// Records the set has on the GPU, never more than the CPU list names.
std::uint64_t drawn_count(const DrawListResourceSet& set, std::size_t cpu_count) {
  // A count of zero covers a list with nothing to draw and a set whose bind group is not made yet.
  // With 8 records on the GPU and 5 in the CPU list the result is 5, which keeps params[i] in
  // range for the callers.
  if (!set.drawable || !set.bind_group || !set.pipeline) return 0;
  return std::min<std::uint64_t>(set.params->len(), cpu_count);
}

// Issues one draw per record and passes the record's index as the first instance, which the vertex
// shader receives as instance_index. A record with 2 triangles draws 6 vertices; one with none is
// skipped but still uses up its index.
void draw_shapes(WGPURenderPassEncoder pass, const DrawListResourceSet& set, const std::vector<ParamsData>& params,
                 WGPUBindGroup extra) {
  const std::uint64_t n = drawn_count(set, params.size());
  if (n == 0) return;
  wgpu().RenderPassEncoderSetPipeline(pass, set.pipeline.get());
  wgpu().RenderPassEncoderSetBindGroup(pass, 1, set.bind_group.get(), 0, nullptr);
  if (extra) wgpu().RenderPassEncoderSetBindGroup(pass, 2, extra, 0, nullptr);
  for (std::uint64_t i = 0; i < n; ++i) {
    // The record's triangle count rides in its padding word.
    const std::uint32_t vertices = 3 * params[i]._padding;
    if (vertices != 0) wgpu().RenderPassEncoderDraw(pass, vertices, 1, 0, static_cast<std::uint32_t>(i));
  }
}

}  // namespace

void paint_scene_draw_list(WGPURenderPassEncoder pass, const SceneDrawListResources& resources,
                           const PanelOverlay& overlay, WGPUBindGroup custom_draw, WGPUBindGroup scene_depth) {
  // Group 0 is bound once and survives the pipeline switches below because the three sets describe
  // it identically.
  if (!custom_draw) return;
  wgpu().RenderPassEncoderSetBindGroup(pass, 0, custom_draw, 0, nullptr);
  // Scene shapes need the depth group their pipeline layout declares, so they are left out without
  // it. Viewport shapes follow, then images, so that later items blend over earlier ones.
  if (scene_depth) draw_shapes(pass, resources.scene, overlay.draw_list.scene_params, scene_depth);
  draw_shapes(pass, resources.viewport, overlay.draw_list.viewport_params, nullptr);

  const ImageDrawList& images = overlay.images;
  const std::uint64_t n = drawn_count(resources.image, images.params.size());
  if (n == 0) return;
  wgpu().RenderPassEncoderSetPipeline(pass, resources.image.pipeline.get());
  wgpu().RenderPassEncoderSetBindGroup(pass, 1, resources.image.bind_group.get(), 0, nullptr);
  // Images share one pipeline but may differ in texture, so group 2 is bound again per item. If
  // texture_index[2] is 1, item 2 draws six vertices with textures[1] and first instance 2. The
  // check stops the program before a bad index reads past either list.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i >= images.texture_index.size() || images.texture_index[i] >= images.textures.size())
      fatal("image draw item names a texture outside its list");
    wgpu().RenderPassEncoderSetBindGroup(pass, 2, images.textures[images.texture_index[i]].get(), 0, nullptr);
    wgpu().RenderPassEncoderDraw(pass, 6, 1, 0, static_cast<std::uint32_t>(i));
  }
}

}  // namespace orvel
