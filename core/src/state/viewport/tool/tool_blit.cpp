/*
 * Renders the painted surface offscreen, reads back the triangle, barycentrics and UV under each
 * panel pixel, and uses the UVs to copy the active layer into screen-sized canvases.
 * `run_viewport_tool_blit` finds the surface and layer, keeps one view per mirror transform, waits
 * for queued painting and then calls `render_tool_blit` with the device lock held. The targets and
 * a record of the last render are kept with the pipelines, so a view whose inputs are unchanged
 * keeps its pixels. Canvases left out for the mirrored views are filled later by
 * `fill_missing_screen_canvases`.
 */
#include "core/state/viewport/tool_blit.h"

#include "core/state/viewport/surface_gpu_buffers.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/console.h"
#include "base/fatal.h"
#include "base/huge_pages.h"
#include "base/result.h"
#include "camera/camera_math.h"
#include "core/model/canvas_storage.h"
#include "core/model/texel_color.h"
#include "core/model/texel_lookup.h"
#include "core/state/editor_state.h"
#include "core/state/tool/pending_paint.h"
#include "core/state/viewport/layer_sampling.h"
#include "core/state/viewport/release_while_resting.h"
#include "core/state/viewport/viewport_layouts.h"
#include "mathlib/mat4_ops.h"
#include "shaders/shaders.h"
#include "state/viewport/viewport_pipeline.h"

namespace orvel {
namespace {

using webgpu::wgpu;

// r32uint in the loaded library's numbering; webgpu/api.h lists the formats other code uses.
constexpr auto kTarget0Format = static_cast<WGPUTextureFormat>(13);
constexpr WGPUTextureFormat kTarget1Format = WGPUTextureFormat_RGBA32Float;
constexpr std::uint32_t kTarget0Bytes = 4, kTarget1Bytes = 16;
// Rows read back per copy. Each staging buffer holds one band of its target's rows, not the
// whole target: the driver keeps a kept buffer resident, and at this height the extra copies
// and waits cost little beside the render.
constexpr std::uint32_t kBandRows = 64;

// WebGPU wants the row pitch of a texture-to-buffer copy to be a multiple of 256, so the row is
// rounded up: 100 texels of 4 bytes are 400 bytes and take 512, while 128 texels are exactly 512.
std::uint64_t row_bytes(const ToolBlitTargets& t, std::uint32_t texel_bytes) {
  return (std::uint64_t{t.stride} * texel_bytes + 255) / 256 * 256;
}

std::uint32_t band_rows(const ToolBlitTargets& t) { return std::min(t.height, kBandRows); }

Vec3 vec(const model::Vec3f& v) { return {v[0], v[1], v[2]}; }

// The layer's colour at a texel of one of its canvases.
model::Color read_canvas(const model::CanvasStorage& canvas, std::int32_t x, std::int32_t y) {
  return canvas_texel_color(canvas, std::uint64_t(x), std::uint64_t(y));
}

// Converts the colour to the canvas's own texel type and stores it in the page that holds (x, y).
// There is no bounds check here, so callers pass coordinates inside the canvas.
void write_canvas(model::CanvasStorage& canvas, std::uint64_t x, std::uint64_t y, model::Color c) {
  std::visit(
      [&](auto& data) {
        using Texel = typename std::decay_t<decltype(data)>::texel_type;
        const auto at = model::canvas_texel_location<Texel>(data.width, x, y);
        data.pages[at.page][at.offset] = model::stored_texel<Texel>(c);
      },
      canvas.value);
}

// The textures are a whole number of 64-texel groups wide, so that a row of either target is a
// whole number of 256-byte copy rows and a full band's copy fills its staging buffer exactly
// (a buffer a copy leaves partly unwritten is zero-filled first). The render covers only the
// panel's width; the columns past it are never read.
ToolBlitTargets make_targets(const webgpu::Device& device, std::uint32_t w, std::uint32_t h, std::uint32_t max_side) {
  ToolBlitTargets t;
  t.width = w;
  t.height = h;
  // A panel 1000 wide gets a stride of 1024, whose rows are 4096 bytes for target 0 and 16384 for
  // target 1, both multiples of 256.
  t.stride = (w + 63) / 64 * 64;
  // Rounding up can pass the device's limit when the panel itself still fits; the exact width is
  // used then, and `row_bytes` pads the copy rows instead.
  if (t.stride > max_side) t.stride = w;
  const WGPUTextureUsage colour_usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment;
  t.target0 = webgpu::create_texture_2d(device, "tool_blit::render_texture0", kTarget0Format, colour_usage, t.stride, h);
  t.target1 = webgpu::create_texture_2d(device, "tool_blit::render_texture1", kTarget1Format, colour_usage, t.stride, h);
  t.depth = webgpu::create_texture_2d(device, "tool_blit::depth_texture", WGPUTextureFormat_Depth32Float,
                                      WGPUTextureUsage_RenderAttachment, t.stride, h);
  t.view0 = webgpu::create_default_view(t.target0);
  t.view1 = webgpu::create_default_view(t.target1);
  t.depth_view = webgpu::create_default_view(t.depth);
  const std::uint32_t texel_bytes[2] = {kTarget0Bytes, kTarget1Bytes};
  for (int i = 0; i < 2; ++i) {
    t.staging[i] = webgpu::create_buffer(device, "tool_blit::staging_buffer",
                                         WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst,
                                         band_rows(t) * row_bytes(t, texel_bytes[i]));
  }
  return t;
}

// Targets given back while the program rested are made again at their size; the record of
// what was last rendered stays.
void restore_textures(ToolBlitTargets& t, const webgpu::Device& device, std::uint32_t max_side) {
  // An empty `target0` is the mark that `release_kept_targets` leaves behind.
  if (t.target0) return;
  ToolBlitTargets fresh = make_targets(device, t.width, t.height, max_side);
  // The record is carried over because the assignment at the end replaces the whole struct;
  // without it the views still to be compared in this blit would be checked against an empty
  // record.
  fresh.rendered_vertices = std::move(t.rendered_vertices);
  fresh.rendered_triangles = t.rendered_triangles;
  fresh.rendered_layer_resolution = t.rendered_layer_resolution;
  fresh.rendered_view_projections = std::move(t.rendered_view_projections);
  t = std::move(fresh);
}

// Renders one view into its pixels through the kept targets.
void render_view(ToolBlitView& v, const ToolBlitContext& c, const model::MeshSurfaceGpuBuffers& buffers) {
  const GpuResources& gpu = *c.gpu;
  const webgpu::Device& device = gpu.device();
  const auto w = static_cast<std::uint32_t>(c.width), h = static_cast<std::uint32_t>(c.height);
  const ToolBlitTargets& t = *c.pipelines->targets;

  const Mat4 view_proj = mat4_mul(v.projection, v.view);
  webgpu::Buffer camera_buffer =
      webgpu::create_buffer(device, "tool_blit::camera_buffer",
                            WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 64);
  wgpu().QueueWriteBuffer(gpu.queue().get(), camera_buffer.get(), 0, view_proj.m.data(), 64);
  webgpu::BindGroup camera_group = webgpu::create_bind_group(
      device, c.pipelines->camera_layout, {webgpu::bind_buffer(0, camera_buffer)}, "tool_blit::camera_bind_group");
  // One bind group per chunk of triangles whose vertices fit in one storage binding.
  struct Chunk {
    std::uint64_t first = 0, count = 0;
    webgpu::Buffer uniforms;
    webgpu::BindGroup group;
  };
  std::vector<Chunk> chunks;
  const std::uint64_t per_chunk = triangles_per_storage_binding(gpu.limits());
  // With 1000 triangles per chunk, a mesh of 2500 gives chunks starting at 0, 1000 and 2000, the
  // last one holding 500.
  for (std::uint64_t first = 0; first < buffers.triangle_count; first += per_chunk) {
    Chunk chunk;
    chunk.first = first;
    chunk.count = std::min(per_chunk, buffers.triangle_count - first);
    // The shader reads the block's third word as the chunk's first triangle (a u32).
    const ToolBlitUniforms uniforms{{float(v.layer_resolution[0]), float(v.layer_resolution[1])},
                                    {std::bit_cast<float>(static_cast<std::uint32_t>(first)), 0.0f}};
    chunk.uniforms = webgpu::create_buffer(device, "tool_blit::uniforms_buffer",
                                           WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, sizeof uniforms);
    wgpu().QueueWriteBuffer(gpu.queue().get(), chunk.uniforms.get(), 0, &uniforms, sizeof uniforms);
    WGPUBindGroupEntry entries[2]{};
    entries[0].binding = 0;
    entries[0].buffer = chunk.uniforms.get();
    entries[0].size = WGPU_WHOLE_SIZE;
    entries[1].binding = 1;
    entries[1].buffer = buffers.vertex_buffer.buffer.get();
    // Binding from the chunk's first triangle makes the shader's storage index restart at 0 for
    // each chunk. WebGPU also requires this offset to be a multiple of the device's storage offset
    // alignment, so `per_chunk` has to respect that.
    entries[1].offset = first * kVertexBytesPerTriangle;
    entries[1].size = chunk.count * kVertexBytesPerTriangle;
    WGPUBindGroupDescriptor d{};
    d.label = webgpu::string_view("tool_blit::triangle_data_bind_group");
    d.layout = c.pipelines->triangle_data_layout.get();
    d.entryCount = 2;
    d.entries = entries;
    chunk.group = webgpu::BindGroup(wgpu().DeviceCreateBindGroup(device.get(), &d));
    chunks.push_back(std::move(chunk));
  }

  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(device, "tool_blit::encoder");
  WGPURenderPassColorAttachment colours[2]{};
  colours[0].view = t.view0.get();
  colours[0].depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  colours[0].loadOp = WGPULoadOp_Clear;
  colours[0].storeOp = WGPUStoreOp_Store;
  // A pixel that no triangle covers keeps this value, which the readback tests for. A double holds
  // any 32-bit integer exactly, so the number survives the clear colour's type.
  colours[0].clearValue = {double(ToolBlitPixel::kNoSurface), 0, 0, 0};
  colours[1] = colours[0];
  colours[1].view = t.view1.get();
  colours[1].clearValue = {0, 0, 0, 1};
  WGPURenderPassDepthStencilAttachment depth_attachment{};
  depth_attachment.view = t.depth_view.get();
  depth_attachment.depthLoadOp = WGPULoadOp_Clear;
  depth_attachment.depthStoreOp = WGPUStoreOp_Store;
  depth_attachment.depthClearValue = 0.0f;
  WGPURenderPassDescriptor pass_descriptor{};
  pass_descriptor.label = webgpu::string_view("tool_blit::render_pass");
  pass_descriptor.colorAttachmentCount = 2;
  pass_descriptor.colorAttachments = colours;
  pass_descriptor.depthStencilAttachment = &depth_attachment;
  {
    webgpu::RenderPassEncoder pass(
        wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pass_descriptor));
    // The targets can be wider than the panel, so the viewport limits drawing to the panel's own w
    // by h corner.
    wgpu().RenderPassEncoderSetViewport(pass.get(), 0.0f, 0.0f, float(w), float(h), 0.0f, 1.0f);
    // A negative determinant means that the matrix reverses the winding of triangles on screen.
    // The pipeline with the opposite front face is chosen then; otherwise back-face culling would
    // drop the faces turned to the camera.
    const bool flipped = mat4_determinant(view_proj) < 0.0f;
    wgpu().RenderPassEncoderSetPipeline(
        pass.get(), (flipped ? c.pipelines->pipeline_cw : c.pipelines->pipeline_ccw).get());
    wgpu().RenderPassEncoderSetBindGroup(pass.get(), 0, camera_group.get(), 0, nullptr);
    for (const Chunk& chunk : chunks) {
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 1, chunk.group.get(), 0, nullptr);
      // No vertex buffer is bound: the shader fetches its vertices from the storage binding, three
      // per triangle. The draw starts at vertex 0 because the chunk's offset is already in its
      // bind group.
      wgpu().RenderPassEncoderDraw(pass.get(), static_cast<std::uint32_t>(3 * chunk.count), 1, 0, 0);
    }
    wgpu().RenderPassEncoderEnd(pass.get());
  }
  // Band by band: copy each target's rows into its staging buffer, map both and read the rows
  // out. The first band's submit carries the render pass.
  const std::uint64_t row[2] = {row_bytes(t, kTarget0Bytes), row_bytes(t, kTarget1Bytes)};
  const webgpu::Texture* sources[2] = {&t.target0, &t.target1};
  const std::uint32_t band = band_rows(t);
  bool reported = false;
  for (std::uint32_t y0 = 0; y0 < h; y0 += band) {
    // A height of 150 is read as bands of 64, 64 and 22 rows.
    const std::uint32_t rows = std::min(band, h - y0);
    // A submitted encoder cannot record any more, so each later band starts its own.
    if (y0 > 0) encoder = webgpu::create_command_encoder(device, "tool_blit::encoder");
    for (int i = 0; i < 2; ++i) copy_texture_rows(encoder, sources[i]->get(), t.stride, y0, rows, t.staging[i].get(), 0, row[i]);
    webgpu::submit(gpu.queue(), encoder);

    // A buffer that cannot be mapped reads as zeros.
    const std::uint8_t* data[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
      // Only the bytes this band has written are mapped, which is less than the whole buffer for a
      // short last band.
      auto mapped = webgpu::map_for_reading(gpu.instance(), t.staging[i], row[i] * rows);
      if (mapped) {
        data[i] = *mapped;
      } else if (!reported) {
        write_stderr(fmt::format("Failed to map GPU staging buffer for reading: {}\n", mapped.error()));
        reported = true;
      }
    }
    // As large as the larger texel, so one block can stand in for either target.
    static constexpr std::uint8_t kZeros[kTarget1Bytes] = {};
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, rows), [&](const tbb::blocked_range<std::uint32_t>& part) {
      for (std::uint32_t r = part.begin(); r < part.end(); ++r) {
        const std::uint8_t* in0 = data[0] ? data[0] + r * row[0] : nullptr;
        const std::uint8_t* in1 = data[1] ? data[1] + r * row[1] : nullptr;
        // Every row of the band has its own slice of the pixel list, so the parallel parts never
        // write to the same element.
        ToolBlitPixel* out = v.pixels.data() + std::size_t{y0 + r} * w;
        for (std::uint32_t x = 0; x < w; ++x) {
          ToolBlitPixel& p = out[x];
          std::memcpy(&p.triangle, in0 ? in0 + std::size_t{x} * kTarget0Bytes : kZeros, kTarget0Bytes);
          // The second target holds just its clear colour here, so the fields are zeroed and stale
          // values from an earlier render do not stay behind.
          if (p.triangle == ToolBlitPixel::kNoSurface) {
            p.barycentric = {};
            p.uv = {};
            continue;
          }
          float t1[4];
          std::memcpy(t1, in1 ? in1 + std::size_t{x} * kTarget1Bytes : kZeros, kTarget1Bytes);
          p.barycentric = {t1[0], t1[1]};
          p.uv = {t1[2], t1[3]};
        }
      }
    });
    // The next band copies into these same buffers, and WebGPU rejects a submit that uses a mapped
    // buffer.
    for (int i = 0; i < 2; ++i)
      if (data[i]) wgpu().BufferUnmap(t.staging[i].get());
  }
}

// One canvas per domain at the view's size, filled from the layer under its pixels: white for a
// disabled mask, opaque black for other disabled domains.
void make_screen_canvases(ToolBlitView& v, const model::DomainContainer& domains, const model::CanvasLayer& layer) {
  v.canvases.clear();
  for (std::size_t d = 0; d < domains.domain_count(); ++d) {
    // Canvas d belongs to domain d, an index `fill_tool_blit_canvas` relies on. A negative view
    // size is taken as 0.
    auto canvas = model::allocate_canvas(domains.domain(d)->format, std::max(v.resolution[0], 0),
                                         std::max(v.resolution[1], 0));
    if (!canvas) fatal(std::string(canvas.error().message()));
    v.canvases.push_back(std::move(*canvas));
  }
  for (std::size_t d = 0; d < v.canvases.size(); ++d)
    fill_tool_blit_canvas(v, layer, d, d == 0 ? model::Color{1, 1, 1, 1} : model::Color{0, 0, 0, 1});
}

// What a panel showing `content` paints on: the blitted surface and the active layer of its
// texture set; none when any is missing.
struct PaintedLayer {
  const model::MeshSurface* surface = nullptr;
  const model::SurfaceRuntime* runtime = nullptr;
  const model::CanvasLayer* layer = nullptr;
};

std::optional<PaintedLayer> painted_layer(const EditorState& editor, model::ViewportSceneContent content) {
  const auto [surface, runtime] = tool_blit_surface(editor, content);
  if (!surface) return std::nullopt;
  // Stored indices are checked against the current list sizes, so an index left over from a
  // removed texture set or layer counts as nothing to paint on.
  if (!surface->texture_set_idx || *surface->texture_set_idx >= editor.model.texture_sets.size()) return std::nullopt;
  const model::TextureSet& set = editor.model.texture_sets[*surface->texture_set_idx];
  if (!set.active_layer_idx || *set.active_layer_idx >= set.layers.size()) return std::nullopt;
  return PaintedLayer{surface, runtime, &set.layers[*set.active_layer_idx]};
}

}  // namespace

// Moves the camera by the mirror transform instead of moving the mesh. The position is transformed
// as a point, with w = 1, so the mirror's translation applies; forward and up are transformed as
// directions and brought back to unit length. The other camera settings are copied unchanged.
Mat4 tool_blit_view_matrix(const model::Camera& camera, const Mat4& mirror) {
  const Vec4 e = mat4_mul_vec4(mirror, {camera.position[0], camera.position[1], camera.position[2], 1});
  const Vec3 eye = e.xyz();
  const Vec3 f0 = normalize_or_zero(mirror.transform_vector(vec(camera.forward)));
  const Vec3 u0 = normalize_or_zero(mirror.transform_vector(vec(camera.up)));
  model::Camera mirrored = camera;
  mirrored.position = {eye.x, eye.y, eye.z};
  mirrored.forward = {f0.x, f0.y, f0.z};
  mirrored.up = {u0.x, u0.y, u0.z};
  return model::view_matrix(mirrored);
}

Mat4 tool_blit_projection(const model::Camera& camera, std::int32_t width, std::int32_t height,
                          const Mat4& mirror) {
  Mat4 p = model::projection_matrix(camera, static_cast<std::uint32_t>(std::max(width, 0)),
                                    static_cast<std::uint32_t>(std::max(height, 0)));
  // A reflection turns a right-handed camera basis into a left-handed one, which a view matrix
  // built from forward and up cannot express. Negating the clip-space x row (elements 0, 4, 8 and
  // 12) makes up for it, so a given pixel index shows mirror-image points in the plain and the
  // mirrored view. It also flips the determinant's sign, which `render_view` uses to choose its
  // pipeline.
  if (mat4_determinant(mirror) < 0.0f)
    for (int col = 0; col < 4; ++col) p.m[col * 4] = -p.m[col * 4];
  return p;
}

// Views that stay keep their pixels and size; only the added ones start out fresh at the given
// size.
void resize_tool_blit_views(PanelViewState& view, std::size_t count, std::int32_t width,
                            std::int32_t height) {
  if (view.tool_blit_targets.size() > count) view.tool_blit_targets.resize(count);
  while (view.tool_blit_targets.size() < count)
    view.tool_blit_targets.push_back(ToolBlitView::fresh(width, height));
}

ToolBlitPipelines create_tool_blit_pipelines(const webgpu::Device& device) {
  ToolBlitPipelines out;
  out.camera_layout = create_vertex_uniform_layout(device, "tool_blit::camera_bind_group_layout");
  out.triangle_data_layout = webgpu::create_bind_group_layout(
      device, "tool_blit::triangle_data_bind_group_layout",
      {webgpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
                                   WGPUBufferBindingType_Uniform),
       webgpu::buffer_layout_entry(1, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
                                   WGPUBufferBindingType_ReadOnlyStorage)});
  // The order sets the group numbers: camera is group 0 and triangle data is group 1, as
  // `render_view` binds them.
  const webgpu::PipelineLayout layout = webgpu::create_pipeline_layout(
      device, "tool_blit::pipeline_layout",
      {out.camera_layout.get(), out.triangle_data_layout.get()});
  webgpu::ShaderModule module =
      webgpu::create_wgsl_module(device, "tool_blit::shader", shaders::tool_blit());

  // The two pipelines differ only in their label and in which winding counts as the front face;
  // `render_view` picks one per view.
  PipelineSpec spec{"tool_blit::pipeline_ccw", layout.get(), module.get(), "vs_main", "fs_main", false,
                    {kTarget0Format, kTarget1Format}, false, Depth::Write, WGPUCullMode_Back};
  out.pipeline_ccw = render_pipeline(device, spec);
  spec.label = "tool_blit::pipeline_cw";
  spec.front = WGPUFrontFace_CW;
  out.pipeline_cw = render_pipeline(device, spec);
  return out;
}

void render_tool_blit(std::span<ToolBlitView> views, std::span<const Mat4> transforms,
                      const ToolBlitContext& c) {
  // The device refuses targets beyond its 2D texture limit: such a panel acts as a zero-size
  // one (also keeping its pixel list and canvases from growing without bound).
  const std::int64_t max_dimension = c.gpu ? c.gpu->limits().maxTextureDimension2D : 0;
  // With a limit of 8192, a 9000x500 panel becomes 0x0. Without a device the limit is 0, so any
  // panel with a positive size ends up the same way.
  const bool oversized = c.width > max_dimension || c.height > max_dimension;
  const std::int32_t w = oversized ? 0 : c.width, h = oversized ? 0 : c.height;
  const std::size_t pixel_count = (w > 0 && h > 0) ? std::size_t(w) * std::size_t(h) : 0;
  // Views without a transform, and transforms without a view, are left untouched.
  const std::size_t count = std::min(views.size(), transforms.size());
  const std::array<std::uint32_t, 2> layer_resolution{static_cast<std::uint32_t>(c.layer->resolution[0]),
                                                      static_cast<std::uint32_t>(c.layer->resolution[1])};

  // The mesh is held for the whole blit; without its buffers the views keep their pixels.
  std::optional<decltype(c.surface->gpu_buffers->try_read())> surface_guard;
  const model::MeshSurfaceGpuBuffers* buffers = nullptr;
  if (pixel_count > 0 && c.gpu && c.pipelines) {
    surface_guard.emplace(c.surface->gpu_buffers->try_read());
    if (*surface_guard && ***surface_guard) buffers = &****surface_guard;
  }
  ToolBlitTargets* targets = nullptr;
  bool same_scene = false;
  if (buffers) {
    std::optional<ToolBlitTargets>& kept = c.pipelines->targets;
    const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
    // Replacing the targets on a size change also discards the render record, so every view is
    // rendered again.
    if (!kept || kept->width != uw || kept->height != uh)
      kept = make_targets(c.gpu->device(), uw, uh, c.gpu->limits().maxTextureDimension2D);
    targets = &*kept;
    // These are the inputs shared by all views: the vertex buffer, the triangle count and the
    // layer size passed to the shader. The equal view count also makes it valid to index the
    // recorded matrices by i below.
    same_scene = targets->rendered_vertices.get() == buffers->vertex_buffer.buffer.get() &&
                 targets->rendered_triangles == buffers->triangle_count &&
                 targets->rendered_layer_resolution == layer_resolution &&
                 targets->rendered_view_projections.size() == count;
  }
  std::vector<Mat4> view_projections;
  for (std::size_t i = 0; i < count; ++i) {
    ToolBlitView& v = views[i];
    // Must be worked out before the next lines overwrite the resolution and resize the pixels.
    const bool had_pixels = v.resolution == std::array<std::int32_t, 2>{w, h} && v.pixels.size() == pixel_count;
    v.resolution = {w, h};
    reserve_fresh(v.pixels, pixel_count);
    v.pixels.resize(pixel_count);

    v.canvases.clear();

    v.mirror = transforms[i];
    v.view = tool_blit_view_matrix(c.camera, transforms[i]);
    v.projection = tool_blit_projection(c.camera, w, h, transforms[i]);
    v.layer_resolution = layer_resolution;

    if (buffers) {
      // Collected for unchanged views too, since the list replaces the record after the loop and
      // must line up with the views by index.
      view_projections.push_back(mat4_mul(v.projection, v.view));
      // Only a view whose pixels were made by this very render may keep them.
      const bool unchanged = same_scene && had_pixels && targets->rendered_view_projections[i].m == view_projections.back().m;
      if (!unchanged) {
        // Put off until a view really needs rendering, so released targets stay released while
        // nothing has changed.
        restore_textures(*targets, c.gpu->device(), c.gpu->limits().maxTextureDimension2D);
        const auto start = std::chrono::steady_clock::now();
        render_view(v, c, *buffers);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        write_stdout(fmt::format("[tool_blit] resolution: {}x{}, duration: {:.3}ms\n", w, h, ms));
      }
    }
    // With any other canvas mode only the first view is filled here. The rest were cleared above,
    // and their empty lists are what `fill_missing_screen_canvases` looks for.
    if (i == 0 || c.canvases == ScreenCanvases::All) make_screen_canvases(v, *c.domains, *c.layer);
  }
  // Written only after the loop, because each view is compared with the record of the previous
  // blit.
  if (targets) {
    targets->rendered_vertices = buffers->vertex_buffer.buffer;
    targets->rendered_triangles = buffers->triangle_count;
    targets->rendered_layer_resolution = layer_resolution;
    targets->rendered_view_projections = std::move(view_projections);
  }
}

// Frees the textures, views and staging buffers but keeps the sizes and the record of the last
// render. An unchanged view therefore keeps its pixels, and `restore_textures` makes the targets
// again when a render is needed.
void release_kept_targets(ToolBlitPipelines& pipelines) {
  if (!pipelines.targets) return;
  ToolBlitTargets& t = *pipelines.targets;
  t.view0 = {};
  t.view1 = {};
  t.depth_view = {};
  t.target0 = {};
  t.target1 = {};
  t.depth = {};
  for (webgpu::Buffer& staging : t.staging) staging = {};
}

// Looks up the layer at each pixel's UV and writes the colour found to the same pixel of the
// domain's canvas. Pixels without a surface are skipped and keep what the allocation gave them. A
// domain with neither a constant colour nor a canvas shows `default_color`.
void fill_tool_blit_canvas(ToolBlitView& view, const model::CanvasLayer& layer,
                           std::size_t domain, model::Color default_color) {
  if (domain >= layer.domain_storages.size()) fatal("tool blit: the layer has no storage for every domain");
  const model::DomainStorage& storage = layer.domain_storages[domain];
  model::CanvasStorage& canvas = view.canvases[domain];
  const std::uint64_t width = static_cast<std::uint64_t>(std::max(view.resolution[0], 0));
  // Bounded by both the pixel list and the canvas, so a mismatch between the two cannot lead to
  // access past either end.
  const std::size_t n = std::min<std::size_t>(view.pixels.size(), width * canvas.height());
  if (width == 0 || n == 0) return;
  // Plain copies: clang does not let a lambda capture structured bindings.
  const auto layer_w = layer.resolution[0];
  const auto layer_h = layer.resolution[1];
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k) {
      const ToolBlitPixel& p = view.pixels[k];
      if (p.triangle == ToolBlitPixel::kNoSurface) continue;
      model::Color colour = default_color;
      // A constant colour needs no UV lookup and wins over a canvas.
      if (const model::Color* constant = storage.constant_color()) {
        colour = *constant;
      } else if (const model::CanvasStorage* source = storage.canvas_storage(); source && layer_w > 0 && layer_h > 0) {
        // A layer resized to no texels has nothing to read: it shows the default colour.
        const model::TexelCoord t = model::nearest_texel(p.uv[0], p.uv[1], layer_w, layer_h);
        // A canvas smaller than the layer resolution is clamped rather than read past.
        const auto x = std::min<std::int64_t>(t.x, std::int64_t(source->width()) - 1);
        const auto y = std::min<std::int64_t>(t.y, std::int64_t(source->height()) - 1);
        // Reached when the source canvas has a zero side: the clamp limit is then -1 and there is
        // no texel to read.
        if (x < 0 || y < 0) continue;
        colour = read_canvas(*source, std::int32_t(x), std::int32_t(y));
      }
      // Pixels are stored row by row: with a width of 100, k = 250 is column 50 of row 2.
      write_canvas(canvas, k % width, k / width, colour);
    }
  });
}

ToolBlitSurface tool_blit_surface(const EditorState& editor, model::ViewportSceneContent content) {
  // A UV panel paints on the canvas plane that stands for the active texture set.
  if (content == model::ViewportSceneContent::Scene3d) {
    const model::SurfaceContainer& container = editor.model.surfaces;
    if (!container.active_surface_idx) return {};
    const std::size_t index = *container.active_surface_idx;
    // The surface and its runtime state sit in two parallel lists, so the index has to be valid in
    // both.
    if (index >= container.surfaces.size() || index >= editor.surface_runtimes.size()) return {};
    return {&container.surfaces[index], &editor.surface_runtimes[index]};
  }
  if (content == model::ViewportSceneContent::Uv2d) return {&editor.placeholder.record, &editor.placeholder.runtime};
  return {};
}

// Returns false only when there is no surface or layer to paint on. If the device cannot be locked
// or is not there, the blit is skipped and the views keep their old contents, yet the result is
// still true.
bool run_viewport_tool_blit(PanelViewState& view, model::ViewportSceneContent content,
                            EditorState& editor, GpuContext& gpu_context, ScreenCanvases canvases) {
  const std::optional<PaintedLayer> painted = painted_layer(editor, content);
  if (!painted) return false;
  const model::MeshSurface& surface = *painted->surface;

  const std::vector<Mat4> transforms = surface.symmetry.mirror_transforms();
  const auto [w, h] = view.render_size;
  // One view per mirror transform, paired by index, so the counts must agree before the blit.
  if (view.tool_blit_targets.size() != transforms.size())
    resize_tool_blit_views(view, transforms.size(), w, h);

  // The screen canvases copy the layer: a running stroke's queued painting lands first, and
  // never while the device is held.
  pending_layer_paint().wait_idle();
  if (auto gpu = gpu_context.try_write(); gpu && (*gpu)->has_value()) {
    const GpuResources& resources = ***gpu;
    auto pipelines = view.tool_blit_pipelines.borrow_mut();
    // Made on the panel's first blit and then reused, together with the targets stored inside.
    if (!*pipelines) *pipelines = create_tool_blit_pipelines(resources.device());
    ToolBlitContext context;
    context.width = w;
    context.height = h;
    context.camera = view.blit_camera;
    context.domains = &editor.model.domains;
    context.surface = painted->runtime;
    context.layer = painted->layer;
    context.gpu = &resources;
    context.pipelines = &**pipelines;
    context.canvases = canvases;
    render_tool_blit(view.tool_blit_targets, transforms, context);
  }
  view.tool_preview_active = false;
  return true;
}

// Fills the canvases that a blit left out for the first `views` views, using the pixels they
// already have, so nothing is rendered. Returns true only if at least one view was filled.
bool fill_missing_screen_canvases(PanelViewState& view, model::ViewportSceneContent content, EditorState& editor,
                                  std::size_t views) {
  const model::DomainContainer& domains = editor.model.domains;
  const auto missing = [&](const ToolBlitView& v) { return v.canvases.size() != domains.domain_count(); };
  const std::span<ToolBlitView> wanted =
      std::span(view.tool_blit_targets).first(std::min(views, view.tool_blit_targets.size()));
  // Checked before anything else, so a call with nothing missing does not wait for queued
  // painting.
  if (std::ranges::none_of(wanted, missing)) return false;
  const std::optional<PaintedLayer> painted = painted_layer(editor, content);
  if (!painted) return false;
  // The canvases copy the layer: a running stroke's queued painting lands first.
  pending_layer_paint().wait_idle();
  for (ToolBlitView& v : wanted)
    if (missing(v)) make_screen_canvases(v, domains, *painted->layer);
  return true;
}

}  // namespace orvel
