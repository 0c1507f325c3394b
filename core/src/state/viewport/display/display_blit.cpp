/*
 * Turns each panel's dirty state into pixels in two stages. run_display_blit draws the surfaces on
 * the GPU into an integer target and copies the result back into the panel's UV buffer;
 * resample_display_material then samples texture layers through that buffer into the material
 * buffer and queues the rectangles for upload. render_display_blit drives both through
 * process_panel, which works on a copy of the dirty state and stores it at the end. A frame may
 * leave the second stage undone, and resample_pending_display_material finishes it later. The
 * pipeline kept in the view remembers the last picture, so code that writes the UV buffer by other
 * means has to call forget_drawn_uv.
 */
#include "core/state/viewport/display_blit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/console.h"
#include "base/fatal.h"
#include "base/huge_pages.h"
#include "camera/camera_math.h"
#include "core/model/dirty_region.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/memory_breakdown.h"
#include "core/state/tool/pending_paint.h"
#include "core/state/viewport/camera_framing.h"
#include "core/state/viewport/release_while_resting.h"
#include "core/state/viewport/surface_gpu_buffers.h"
#include "core/state/viewport/tool_blit.h"
#include "core/state/viewport/viewport_layouts.h"
#include "mathlib/mat4_ops.h"
#include "shaders/shaders.h"
#include "state/viewport/viewport_pipeline.h"

namespace orvel {
namespace {

// Counts for the whole process: resample calls that had at least one rectangle, and draws that got
// past the same-picture check. Relaxed order is enough because no other data is published through
// them.
std::atomic<std::uint64_t> resample_count{0};
std::atomic<std::uint64_t> draw_count{0};

using webgpu::wgpu;

// Two 32-bit words per pixel, the layout of a DisplayUvPair: read_back copies target bytes
// straight into the UV buffer, so the format, kPixelBytes and the pair must change together.
constexpr WGPUTextureFormat kTargetFormat = WGPUTextureFormat_RG32Uint;
constexpr std::uint32_t kPixelBytes = 8;
// Rows read back per copy: the staging buffer holds one band of the target, not all of it (a
// kept buffer stays resident), at the cost of a few more copies and waits.
constexpr std::uint32_t kBandRows = 64;
// Drawn for a surface without a usable texture set: its low 6 bits read as no surface.
constexpr std::uint32_t kNoTextureSetInstance = 65535;
constexpr DisplayUvPair kNoSurfacePair{kNoSurfaceIndex, 0};

// The sign tests come first because the casts would turn -1 into a huge size_t. Sizing both
// buffers through the same product keeps their pixel indices interchangeable.
std::size_t checked_pixel_count(std::int32_t w, std::int32_t h) {
  std::size_t n = 0;
  if (w < 0 || h < 0 || __builtin_mul_overflow(std::size_t(w), std::size_t(h), &n))
    fatal("capacity overflow");
  return n;
}

// The UV buffer was written by other means than a draw: the next blit draws again.
void forget_drawn_uv(PanelViewState& view) {
  // Borrows the pipeline cell for itself, so run_display_blit calls it before taking its own
  // borrow. With no pipeline yet there is no remembered picture to drop.
  auto cell = view.display_blit_pipeline.borrow_mut();
  if (*cell) (*cell)->drawn = false;
}

// Reads `rows` rows of the staging buffer into the UV buffer from row `first_row`; on failure
// says why on standard error and leaves those rows as they were (false).
bool read_back(PanelViewState& view, const webgpu::Instance& instance, const webgpu::Buffer& staging,
               std::uint32_t w, std::uint32_t first_row, std::uint32_t rows, std::uint64_t padded_row) {
  // `answered` tells a callback that never ran from one that reported a failure; the default
  // status alone could not, since it is already an error.
  struct MapReply {
    bool answered = false;
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
    std::string message;
  } reply;
  // Counts the padding too: with w = 100 the rows are 1024 bytes long, so a band of 64 rows maps
  // 65536 bytes.
  const std::uint64_t size = padded_row * rows;
  WGPUBufferMapCallbackInfo callback{};
  // In this mode the callback runs inside the wait on the instance, on this thread, which is why
  // it can write to a local struct without locking.
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPUMapAsyncStatus status, WGPUStringView message, void* userdata, void*) {
    auto* out = static_cast<MapReply*>(userdata);
    out->answered = true;
    out->status = status;
    // The message view is valid only during the callback, so the text is copied for the report
    // below.
    out->message = std::string(webgpu::to_string_view(message));
  };
  callback.userdata1 = &reply;
  webgpu::wait(instance, wgpu().BufferMapAsync(staging.get(), WGPUMapMode_Read, 0, size, callback));
  if (!reply.answered) {
    write_stderr("GPU staging-buffer map callback was dropped: the wait ended without an answer\n");
    return false;
  }
  if (reply.status != WGPUMapAsyncStatus_Success) {
    write_stderr(fmt::format("Failed to map GPU staging buffer for reading: {}\n", reply.message));
    return false;
  }
  const auto* bytes =
      static_cast<const std::uint8_t*>(wgpu().BufferGetConstMappedRange(staging.get(), 0, size));
  if (bytes == nullptr) {
    write_stderr("Failed to access mapped GPU staging buffer\n");
    // The mapping itself succeeded here, so it has to be undone: a buffer still mapped cannot be
    // the target of a later copy.
    wgpu().BufferUnmap(staging.get());
    return false;
  }
  // Source rows are padded_row bytes apart, while the UV buffer is packed at w pixels a row. For w
  // = 100 each step copies 800 of 1024 bytes and drops the rest.
  for (std::uint32_t y = 0; y < rows; ++y) {
    std::memcpy(view.uv_buffer.data() + std::size_t(first_row + y) * w, bytes + std::size_t(y) * padded_row,
                std::size_t(w) * kPixelBytes);
  }
  wgpu().BufferUnmap(staging.get());
  return true;
}

// The instance a surface is drawn with: its texture set index when the pair can carry it.
std::uint32_t draw_instance(const DisplayBlitSurface& s, DisplayBlitPipeline& pipeline) {
  // The result goes out as the draw's first instance. Indices that don't fit the packed pair share
  // the value for no texture set, so such a surface is still drawn and still hides what lies
  // behind it. The message appears once per pipeline, not once per draw.
  if (!s.texture_set) return kNoTextureSetInstance;
  if (*s.texture_set < kPackableTextureSets) return static_cast<std::uint32_t>(*s.texture_set);
  if (!pipeline.unpackable_reported) {
    pipeline.unpackable_reported = true;
    write_stderr(fmt::format(
        "[blit] texture set {} is past the first {} the viewport can tell apart: its surfaces "
        "show no material\n",
        *s.texture_set + 1, kPackableTextureSets));
  }
  return kNoTextureSetInstance;
}

// Brings one panel up to date and returns whether it did a pass. Work that could not be done keeps
// its flag in the snapshot, so the next pass tries again; the early returns leave the view's own
// dirty state untouched.
bool process_panel(EditorState& editor, std::size_t index, GpuContext& gpu, const DisplayBlitHooks& hooks) {
  const bool defer_resample = hooks.defer_resample;
  PanelViewState& view = editor.panel_view_states[index];
  const model::ViewportSceneContent content = editor.model.layout.panels[index].content;
  if (!view.dirty) return false;
  DirtyRects snapshot = *view.dirty;
  // A tool blit that is merely pending does not start a pass by itself; it rides along with other
  // work. One that was deferred does, because nothing else may be left to bring the panel back.
  if (snapshot.resample_rects.empty() && !snapshot.display_blit_pending && !snapshot.tool_blit_deferred)
    return false;
  // Deferred rectangles ask for one frame: a window that never draws (minimised) is not kept
  // awake by them until it does.
  const bool sized = view.buffer_size == view.render_size;
  if (defer_resample && snapshot.resample_reported && sized && !snapshot.display_blit_pending &&
      !snapshot.tool_blit_pending)
    return false;

  // A new size replaces both buffers and marks everything for redoing. The remembered picture must
  // go as well: a panel that shrinks to zero width and returns to 800x600 would still match the
  // pipeline's recorded size, and the skipped draw would leave the freshly cleared UV buffer
  // without surfaces.
  if (view.buffer_size != view.render_size) {
    const auto [w, h] = view.render_size;
    const std::size_t n = checked_pixel_count(w, h);
    view.buffer_size = view.render_size;
    reserve_fresh(view.uv_buffer, n);
    reserve_fresh(view.material_buffer, n);
    view.uv_buffer.assign(n, kNoSurfacePair);
    view.material_buffer.assign(n, DisplayPixel{});
    forget_drawn_uv(view);
    snapshot.resample_rects.assign(1, {0, 0, w, h});
    snapshot.upload_rects.assign(1, {0, 0, w, h});
    snapshot.tool_blit_pending = true;
    snapshot.display_blit_pending = true;
  }

  if (snapshot.display_blit_pending) {
    // Not worth waiting for: the blit below uses whatever buffers exist.
    if (auto guard = gpu.try_write(); guard && (*guard)->has_value()) {
      const GpuResources& resources = ***guard;
      auto& surfaces = editor.model.surfaces.surfaces;
      // The two lists are walked in step by index, so the shorter one sets the bound.
      const std::size_t n = std::min(surfaces.size(), editor.surface_runtimes.size());
      for (std::size_t i = 0; i < n; ++i) {
        create_mesh_surface_gpu_buffers(surfaces[i], editor.surface_runtimes[i], resources, false,
                                        editor.model.texture_sets);
      }
      // The placeholder is what Uv2d panels draw, and it is not part of the surface list, so its
      // buffers are made separately.
      create_mesh_surface_gpu_buffers(editor.placeholder.record, editor.placeholder.runtime,
                                      resources, false, editor.model.texture_sets);
    }
  }

  // The tool blit copies the active layer: while a stroke's painting is queued it stays
  // pending for a later pass over the panel rather than being waited for.
  if (snapshot.tool_blit_pending || snapshot.display_blit_pending) {
    // An interaction may be showing a preview from the views: it gets them at once.
    if (hooks.defer_tool_blit && snapshot.display_blit_pending && !editor.modal->busy()) {
      // The display blit goes first and the tool blit waits for the next pass. There
      // display_blit_pending is normally clear, so the deferred flag gets the panel past the early
      // return and the tool blit runs in the branch below. If the display blit could not run, both
      // stay pending and the tool blit is deferred again.
      snapshot.tool_blit_pending = true;
      snapshot.tool_blit_deferred = true;
    } else if (pending_layer_paint().idle()) {
      // The mirrored views' screen canvases are left for the press of a stroke that reads them;
      // a running stroke may be reading them now and gets them made again.
      const ScreenCanvases canvases = editor.modal->interaction() ? ScreenCanvases::All : ScreenCanvases::FirstView;
      if (run_viewport_tool_blit(view, content, editor, gpu, canvases))
        write_stdout(memory_breakdown_line(memory_breakdown(editor)));
      // Both flags are cleared whatever the blit returned; its result only decides whether the
      // memory line is printed.
      snapshot.tool_blit_pending = false;
      snapshot.tool_blit_deferred = false;
    } else {
      snapshot.tool_blit_pending = true;
    }
  }

  // Built after the tool blit, because preview items refer to the view's first tool blit target.
  const std::vector<LayerSampleStack> stacks = display_layer_stacks(editor, view, content);

  {
    // The write guard taken above has ended by now. If the resources cannot be read or do not
    // exist, neither stage runs and both stay recorded in the snapshot. The order inside matters:
    // resampling reads the UV buffer that the blit has just filled.
    auto guard = gpu.read();
    if (guard && (*guard)->has_value()) {
      const GpuResources& resources = ***guard;
      const std::vector<DisplayBlitSurface> surfaces = display_blit_surfaces(editor, content);
      if (snapshot.display_blit_pending) {
        run_display_blit(view, surfaces, resources);
        snapshot.display_blit_pending = false;
      }
      if (!defer_resample) {
        const DisplayDomains domains = resolve_display_domains(editor.model.domains);
        resample_display_material(view, snapshot, stacks, editor.model.texture_sets.size(), domains);
      }
    }
  }
  // Notes that the waiting rectangles have already caused one frame, so the test near the top can
  // refuse the next. resample_display_material clears the note again.
  if (defer_resample) snapshot.resample_reported = !snapshot.resample_rects.empty();
  *view.dirty = std::move(snapshot);
  return true;
}

}  // namespace

// Uses the largest unit that gives at least 1 and drops trailing zeros: 1,500,000 ns becomes
// "1.5ms". Zero falls through to the last unit, which is accepted at any value, and gives "0ns".
std::string duration_debug_text(std::uint64_t ns) {
  struct Unit {
    std::uint64_t scale;
    int digits;
    const char* name;
  };
  static constexpr Unit kUnits[] = {
      {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "\u00b5s"}, {1, 0, "ns"}};
  for (const Unit& u : kUnits) {
    if (ns < u.scale && u.scale != 1) continue;
    std::string out = std::to_string(ns / u.scale);
    if (const std::uint64_t frac = ns % u.scale; frac != 0) {
      // Padding to the unit's digit count keeps leading zeros: 1,050 ns leaves 50, written "050"
      // and trimmed to "05", so the text is "1.05µs" and not "1.5µs". The remainder is not zero
      // here, so a digit survives the trimming.
      std::string digits = fmt::format("{:0{}}", frac, u.digits);
      digits.erase(digits.find_last_not_of('0') + 1);
      out += "." + digits;
    }
    return out + u.name;
  }
  return "0ns";
}

// Makes only the parts that do not depend on the panel's size. Target, depth and staging stay
// empty until run_display_blit needs them, and `drawn` has to start out false for the first draw
// to happen.
DisplayBlitPipeline create_display_blit_pipeline(const webgpu::Device& device) {
  DisplayBlitPipeline out;
  out.camera_layout = create_vertex_uniform_layout(device, "display_blit::camera_bind_group_layout");
  const webgpu::PipelineLayout layout =
      webgpu::create_pipeline_layout(device, "display_blit::pipeline_layout", {out.camera_layout.get()});
  webgpu::ShaderModule module =
      webgpu::create_wgsl_module(device, "display_blit::shader", shaders::display_blit());

  // No culling: both sides of a triangle are drawn, so meshes seen from behind or with mixed
  // winding still give UVs. Depth writing lets the nearest surface win whatever the draw order.
  out.pipeline = render_pipeline(device, {"display_blit::pipeline", layout.get(), module.get(), "vs_main", "fs_main",
                                          true, {kTargetFormat}, false, Depth::Write, WGPUCullMode_None});
  return out;
}

// The entries point into the editor's runtimes, so the list must not outlive a change to
// surface_runtimes. Other content kinds give an empty list, which run_display_blit turns into a UV
// buffer of no surface.
std::vector<DisplayBlitSurface> display_blit_surfaces(const EditorState& editor,
                                                      model::ViewportSceneContent content) {
  std::vector<DisplayBlitSurface> out;
  if (content == model::ViewportSceneContent::Scene3d) {
    const auto& surfaces = editor.model.surfaces.surfaces;
    const std::size_t n = std::min(surfaces.size(), editor.surface_runtimes.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!editor.surface_runtimes[i].visible) continue;
      out.push_back({surfaces[i].texture_set_idx, &editor.surface_runtimes[i]});
    }
  } else if (content == model::ViewportSceneContent::Uv2d) {
    out.push_back({editor.placeholder.record.texture_set_idx, &editor.placeholder.runtime});
  }
  const auto& sets = editor.model.texture_sets;
  // Surfaces shown by GpuForward are left out of the UV picture. Those with no texture set, or an
  // index past the list, stay in: they show no material but still cover what is behind them.
  std::erase_if(out, [&](const DisplayBlitSurface& s) {
    return s.texture_set && *s.texture_set < sets.size() &&
           sets[*s.texture_set].display_mode == model::TextureSetDisplayMode::GpuForward;
  });
  return out;
}

// Gives one stack per texture set in the same order, because the index decoded from a UV pair is
// used directly as a position in this list. Skipping a set would shift the material of those after
// it.
std::vector<LayerSampleStack> display_layer_stacks(const EditorState& editor,
                                                   const PanelViewState& view,
                                                   model::ViewportSceneContent content) {
  std::optional<std::size_t> target;
  if (view.tool_preview_active) {
    if (content == model::ViewportSceneContent::Scene3d) {
      const model::SurfaceContainer& c = editor.model.surfaces;
      if (c.active_surface_idx && *c.active_surface_idx < c.surfaces.size())
        target = c.surfaces[*c.active_surface_idx].texture_set_idx;
    } else if (content == model::ViewportSceneContent::Uv2d) {
      target = editor.placeholder.record.texture_set_idx;
    }
  }
  const auto& sets = editor.model.texture_sets;
  std::vector<LayerSampleStack> stacks;
  stacks.reserve(sets.size());
  for (std::size_t t = 0; t < sets.size(); ++t) {
    const model::TextureSet& set = sets[t];
    LayerSampleStack stack;
    // An empty target equals no index, so without an active tool preview each set takes the plain
    // path below.
    if (target == t) {
      const bool has_active = set.active_layer_idx && *set.active_layer_idx < set.layers.size();
      const bool preview = has_active && !view.tool_blit_targets.empty();
      for (std::size_t k = 0; k < set.layers.size(); ++k) {
        const model::CanvasLayer& layer = set.layers[k];
        if (!layer.visible) continue;
        // The active layer is replaced by its preview at its own place in the order, so the layers
        // above it still cover the stroke. A hidden active layer is skipped here like the others.
        stack.items.push_back(preview && k == *set.active_layer_idx
                                  ? LayerSampleItem::preview(layer, view.tool_blit_targets[0])
                                  : LayerSampleItem::of_layer(layer));
      }
      // Set even when the active layer is hidden: domain 0 is sampled from this item alone and not
      // from the visible ones.
      if (has_active) {
        const model::CanvasLayer& active = set.layers[*set.active_layer_idx];
        stack.active = preview ? LayerSampleItem::preview(active, view.tool_blit_targets[0])
                               : LayerSampleItem::of_layer(active);
      }
    } else {
      stack = layer_sample_stack(set);
    }
    // Must be the first item: the checker is opaque and overwrites what was accumulated before it,
    // so anywhere else it would hide the layers beneath.
    if (set.display_mode == model::TextureSetDisplayMode::CpuDeferred)
      stack.items.insert(stack.items.begin(), LayerSampleItem::checker());
    stacks.push_back(std::move(stack));
  }
  return stacks;
}

// Fills view.uv_buffer with the surface index and UV seen at each pixel of view.blit_camera. It
// blocks until the GPU has answered for each band, and returns early when the buffer already holds
// this picture.
void run_display_blit(PanelViewState& view, std::span<const DisplayBlitSurface> surfaces,
                      const GpuResources& gpu) {
  const auto start = std::chrono::steady_clock::now();
  const auto [width, height] = view.buffer_size;
  if (width < 1 || height < 1) return;
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  const std::size_t pixels = checked_pixel_count(width, height);
  if (view.uv_buffer.size() != pixels) {
    view.uv_buffer.assign(pixels, kNoSurfacePair);
    forget_drawn_uv(view);
  }
  // No GPU work is needed for an empty picture. Forgetting the last one matters: if the same
  // surfaces came back under the same camera, they would otherwise match it and the buffer would
  // stay blank.
  if (surfaces.empty()) {
    std::fill(view.uv_buffer.begin(), view.uv_buffer.end(), kNoSurfacePair);
    forget_drawn_uv(view);
    return;
  }
  // The device refuses larger targets: such a panel keeps a UV buffer of no surface.
  const std::uint32_t max_side = gpu.limits().maxTextureDimension2D;
  if (w > max_side || h > max_side) return;

  const webgpu::Device& device = gpu.device();
  auto pipeline_cell = view.display_blit_pipeline.borrow_mut();
  if (!*pipeline_cell) *pipeline_cell = create_display_blit_pipeline(device);
  DisplayBlitPipeline& pipeline = **pipeline_cell;

  // The view matrix applies first and the projection second. The product is both the shader's
  // camera and part of the key for recognising an unchanged picture.
  const Mat4 view_proj = mat4_mul(model::projection_matrix(view.blit_camera, w, h),
                                  model::view_matrix(view.blit_camera));
  std::vector<DisplayBlitPipeline::DrawnSurface> drawn;
  drawn.reserve(surfaces.size());
  for (const DisplayBlitSurface& s : surfaces) {
    if (s.runtime == nullptr) continue;
    // A surface without buffers is skipped, not waited for. It is then missing from the key too,
    // so the next blit after its buffers arrive sees a different list and draws. The guard is
    // released at the end of each turn, so the draw below works from the handles stored in
    // `drawn`.
    auto buffers_guard = s.runtime->gpu_buffers->read();
    if (!buffers_guard || !**buffers_guard) continue;
    const model::MeshSurfaceGpuBuffers& buffers = ***buffers_guard;
    drawn.push_back({buffers.vertex_buffer.buffer, buffers.triangle_count, draw_instance(s, pipeline)});
  }
  // The same picture again: the UV buffer already holds it (a big mesh costs a draw of
  // hundreds of milliseconds on a software device).
  const auto same_surface = [](const DisplayBlitPipeline::DrawnSurface& a, const DisplayBlitPipeline::DrawnSurface& b) {
    // Compares buffer handles, not contents: vertices rewritten in place with the same triangle
    // count would pass as the same surface. A changed mesh therefore needs a new buffer, or a
    // cleared `drawn`.
    return a.vertices.get() == b.vertices.get() && a.triangles == b.triangles && a.instance == b.instance;
  };
  if (pipeline.drawn && pipeline.width == w && pipeline.height == h && pipeline.drawn_view_proj == view_proj.m &&
      std::ranges::equal(drawn, pipeline.drawn_surfaces, same_surface))
    return;
  // Cleared before the UV buffer is touched, so a read-back that stops halfway cannot leave a
  // mixed picture marked as current.
  pipeline.drawn = false;

  // The target is a whole number of 32-texel groups wide, so that its rows are whole 256-byte
  // copy rows and the copy fills the staging buffer exactly (a buffer a copy leaves partly
  // unwritten is zero-filled first). The render covers only the panel's width.
  if (pipeline.width != w || pipeline.height != h || !pipeline.target) {
    // For w = 100 the stride is 128 texels, 1024 bytes or exactly four 256-byte units. If rounding
    // passes the device limit the plain width is used and the copy rows are padded instead: a
    // limit of 1000 with w = 995 gives 7960 bytes, padded to 8192.
    std::uint32_t stride = (w + 31) / 32 * 32;
    if (stride > max_side) stride = w;
    pipeline.width = w;
    pipeline.height = h;
    pipeline.stride = stride;
    pipeline.target = webgpu::create_texture_2d(device, "display_blit::render_texture", kTargetFormat,
                                                WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment, stride, h);
    pipeline.depth = webgpu::create_texture_2d(device, "display_blit::depth_texture", WGPUTextureFormat_Depth32Float,
                                               WGPUTextureUsage_RenderAttachment, stride, h);
    pipeline.target_view = webgpu::create_default_view(pipeline.target);
    pipeline.depth_view = webgpu::create_default_view(pipeline.depth);
    // WebGPU wants bytes per row in texture-to-buffer copies to be a multiple of 256. The same
    // formula is used again below for the copies, and the two must agree or a band would not fit
    // the staging buffer. Panels lower than a band get a buffer of just their height.
    const std::uint64_t row = (std::uint64_t{stride} * kPixelBytes + 255) / 256 * 256;
    pipeline.staging = webgpu::create_buffer(device, "display_blit::staging_buffer",
                                             WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst,
                                             row * std::min(h, kBandRows));
  }
  const std::uint32_t stride = pipeline.stride;
  const std::uint64_t padded_row = (std::uint64_t{stride} * kPixelBytes + 255) / 256 * 256;
  const webgpu::Buffer& staging = pipeline.staging;

  draw_count.fetch_add(1, std::memory_order_relaxed);
  // Room for one 4x4 float matrix, 16 times 4 bytes. The buffer is created mapped, so the matrix
  // is written directly, and it must be unmapped before the submit that uses it.
  webgpu::Buffer camera_buffer =
      webgpu::create_buffer(device, "display_blit::camera_buffer",
                            WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 64, true);
  std::memcpy(wgpu().BufferGetMappedRange(camera_buffer.get(), 0, 64), view_proj.m.data(), 64);
  wgpu().BufferUnmap(camera_buffer.get());
  WGPUBindGroupEntry camera_entry{};
  camera_entry.binding = 0;
  camera_entry.buffer = camera_buffer.get();
  camera_entry.size = WGPU_WHOLE_SIZE;
  WGPUBindGroupDescriptor group{};
  group.label = webgpu::string_view("display_blit::camera_bind_group");
  group.layout = pipeline.camera_layout.get();
  group.entryCount = 1;
  group.entries = &camera_entry;
  webgpu::BindGroup camera_group(wgpu().DeviceCreateBindGroup(device.get(), &group));
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(device, "display_blit::encoder");

  WGPURenderPassColorAttachment colour{};
  colour.view = pipeline.target_view.get();
  colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  colour.loadOp = WGPULoadOp_Clear;
  colour.storeOp = WGPUStoreOp_Store;
  // Pixels no triangle covers keep this value. 65535 & 63 is 63, the index that means no surface,
  // so background and surfaces without a texture set decode alike.
  colour.clearValue = {double(kNoTextureSetInstance), 0, 0, 0};
  WGPURenderPassDepthStencilAttachment depth_attachment{};
  depth_attachment.view = pipeline.depth_view.get();
  depth_attachment.depthLoadOp = WGPULoadOp_Clear;
  depth_attachment.depthStoreOp = WGPUStoreOp_Store;
  // With depths from 0 to 1, a clear to 0 calls for a test in which the greater value wins; a
  // less-than test would reject each fragment.
  depth_attachment.depthClearValue = 0.0f;
  WGPURenderPassDescriptor pass_descriptor{};
  pass_descriptor.label = webgpu::string_view("display_blit::render_pass");
  pass_descriptor.colorAttachmentCount = 1;
  pass_descriptor.colorAttachments = &colour;
  pass_descriptor.depthStencilAttachment = &depth_attachment;
  {
    webgpu::RenderPassEncoder pass(
        wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pass_descriptor));
    // Keeps the picture in the left w columns of the wider target. The columns up to the stride
    // hold the clear value and are dropped when the rows are read back.
    wgpu().RenderPassEncoderSetViewport(pass.get(), 0.0f, 0.0f, float(w), float(h), 0.0f, 1.0f);
    wgpu().RenderPassEncoderSetPipeline(pass.get(), pipeline.pipeline.get());
    wgpu().RenderPassEncoderSetBindGroup(pass.get(), 0, camera_group.get(), 0, nullptr);
    for (const DisplayBlitPipeline::DrawnSurface& s : drawn) {
      wgpu().RenderPassEncoderSetVertexBuffer(pass.get(), 0, s.vertices.get(), 0, WGPU_WHOLE_SIZE);
      // Vertices are not indexed, so a triangle takes three. One instance is drawn, and its
      // first-instance number carries the texture set index to the shader without a buffer per
      // surface.
      wgpu().RenderPassEncoderDraw(pass.get(), static_cast<std::uint32_t>(3 * s.triangles), 1, 0, s.instance);
    }
    wgpu().RenderPassEncoderEnd(pass.get());
  }
  // Band by band; the first band's submit carries the render pass. A band that cannot be read
  // ends the read-back: the picture is not kept, so the next blit draws again.
  const std::uint32_t band = std::min(h, kBandRows);
  bool read = true;
  for (std::uint32_t y0 = 0; y0 < h && read; y0 += band) {
    // The last band may be shorter: h = 150 is read as 64, 64 and 22 rows.
    const std::uint32_t rows = std::min(band, h - y0);
    // A submitted encoder is used up, so each later band needs its own.
    if (y0 > 0) encoder = webgpu::create_command_encoder(device, "display_blit::encoder");
    copy_texture_rows(encoder, pipeline.target.get(), stride, y0, rows, staging.get(), 0, padded_row);
    webgpu::submit(gpu.queue(), encoder);
    // Has to finish before the next turn, as all bands share the one staging buffer: it must be
    // copied out and unmapped before the GPU writes to it again.
    read = read_back(view, gpu.instance(), staging, w, y0, rows, padded_row);
  }
  // The key is stored only after the last band has arrived; until then `drawn` keeps the false set
  // above.
  if (read) {
    pipeline.drawn = true;
    pipeline.drawn_view_proj = view_proj.m;
    pipeline.drawn_surfaces = std::move(drawn);
  }

  // Includes the waits for the GPU. The surface count printed is that of the list passed in, so it
  // also covers surfaces skipped for want of buffers.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);
  write_stdout(fmt::format("[blit] resolution: {}x{}, surfaces: {}, duration: {}\n", w, h,
                           surfaces.size(), duration_debug_text(std::uint64_t(elapsed.count()))));
}

// Leaves width, height and the remembered picture alone. An unchanged picture still needs no draw
// because the UV buffer is kept, and the next real draw sees the missing target and makes all of
// these again.
void release_kept_targets(DisplayBlitPipeline& pipeline) {
  pipeline.target_view = {};
  pipeline.depth_view = {};
  pipeline.target = {};
  pipeline.depth = {};
  pipeline.staging = {};
}

void release_while_resting(std::span<PanelViewState> views) {
  for (PanelViewState& view : views) {
    if (auto cell = view.tool_blit_pipelines.borrow_mut(); *cell) release_kept_targets(**cell);
    if (auto cell = view.display_blit_pipeline.borrow_mut(); *cell) release_kept_targets(**cell);
    // Pending rectangles still need the pixels, whether for sampling or upload, so such a view
    // keeps its buffer. Swapping with an empty vector gives the memory back, which clear() would
    // not; resample_display_material allocates it again.
    if (!view.dirty || (view.dirty->resample_rects.empty() && view.dirty->upload_rects.empty()))
      std::vector<MaterialSample>().swap(view.material_buffer);
  }
}

std::uint64_t display_material_resample_count() { return resample_count.load(std::memory_order_relaxed); }

std::uint64_t display_blit_draw_count() { return draw_count.load(std::memory_order_relaxed); }

// Consumes dirty.resample_rects and moves each one on to upload_rects. The UV buffer must already
// match buffer_size, since both buffers are addressed with the same stride.
void resample_display_material(PanelViewState& view, DirtyRects& dirty,
                               std::span<const LayerSampleStack> stacks,
                               std::size_t texture_set_count, const DisplayDomains& domains) {
  const model::DirtyRectList rects = std::exchange(dirty.resample_rects, {});
  dirty.resample_reported = false;
  if (!rects.empty()) resample_count.fetch_add(1, std::memory_order_relaxed);
  const auto [bw, bh] = view.buffer_size;
  // Given back while the program rested: only the rectangles below are uploaded from it.
  if (!rects.empty()) {
    const std::size_t n = checked_pixel_count(bw, bh);
    if (view.material_buffer.size() != n) {
      reserve_fresh(view.material_buffer, n);
      view.material_buffer.resize(n);
    }
  }
  for (const model::DirtyRect& r : rects) {
    if (r.w >= 1 && r.h >= 1) {
      if (texture_set_count == 0) {
        // Without texture sets no pixel can have a material, so the whole buffer is cleared and
        // not just this rectangle.
        std::fill(view.material_buffer.begin(), view.material_buffer.end(), DisplayPixel{});
      } else {
        // 64-bit sums: a rectangle may reach past any 32-bit coordinate.
        const std::int64_t x0 = std::max<std::int64_t>(r.x, 0);
        // Clips to the buffer: x = -10 and w = 50 in a buffer 30 wide gives columns 0 to 30, the
        // end not included. A rectangle wholly outside leaves x0 >= x1 and is not sampled.
        const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(r.x) + r.w, bw);
        const std::int64_t y0 = std::max<std::int64_t>(r.y, 0);
        const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(r.y) + r.h, bh);
        if (x0 < x1 && y0 < y1) {
          DisplayPixelsPass pass;
          pass.first_column = std::int32_t(x0);
          pass.end_column = std::int32_t(x1);
          pass.stride = std::size_t(std::max(bw, 0));
          // The pass looks at both vectors through views, so neither may be resized until
          // resolve_display_pixels returns.
          pass.readback = view.uv_buffer;
          pass.out = view.material_buffer;
          pass.stacks = stacks;
          pass.domains = domains;
          resolve_display_pixels(pass, std::int32_t(y0), std::int32_t(y1));
        }
      }
    }
    // Added after sampling and in its unclipped form, including rectangles that were empty or
    // outside.
    model::add_dirty_rect(dirty.upload_rects, r);
  }
}

// The order counts: the scale is stored first, then the views are matched to the layout's panels,
// then new contents are framed, so that the cameras are settled before a panel is drawn. Returns
// true if a scale changed or a panel did a pass.
bool render_display_blit(EditorState& editor, GpuContext& gpu, const DisplayBlitHooks& hooks) {
  bool changed = false;
  if (editor.settings) {
    const settings::ViewportScale scale = editor.settings->borrow()->performance.viewport_scale.value;
    for (PanelViewState& view : editor.panel_view_states) {
      if (view.viewport_scale == scale) continue;
      view.viewport_scale = scale;
      if (view.dirty) {
        // A new scale needs the tool blit again as well as the material. The whole rectangle also
        // gets the panel past the early return in process_panel, which a pending tool blit would
        // not do by itself.
        model::add_dirty_rect(view.dirty->resample_rects, view.whole_rect());
        view.dirty->tool_blit_pending = true;
      }
      changed = true;
    }
  }

  sync_panel_view_states(editor.model.layout, editor.panel_view_states);

  // Held back while an interaction is busy, so the camera does not move under it.
  if (!editor.modal->busy() && hooks.first_framing) hooks.first_framing(editor);

  const std::size_t n = std::min(editor.model.layout.panels.size(), editor.panel_view_states.size());
  // `|=` evaluates its right side each time; `changed || ...` would skip the remaining panels
  // after the first change.
  for (std::size_t i = 0; i < n; ++i) changed |= process_panel(editor, i, gpu, hooks);
  return changed;
}

// The frame's variant: both deferrals are on, so material rectangles stay in the dirty state until
// resample_pending_display_material takes them.
bool render_frame_display_blit(EditorState& editor, const FrameContext& frame) {
  if (!frame.gpu) return false;
  DisplayBlitHooks hooks;
  hooks.first_framing = frame_new_panel_contents;
  hooks.defer_resample = true;
  hooks.defer_tool_blit = true;
  return render_display_blit(editor, *frame.gpu, hooks);
}

// Second half of a deferred frame. It needs no GPU because it works from the UV buffer read back
// earlier, and it edits the view's dirty state directly instead of a snapshot.
void resample_pending_display_material(EditorState& editor) {
  const std::size_t n = std::min(editor.model.layout.panels.size(), editor.panel_view_states.size());
  std::optional<DisplayDomains> domains;
  for (std::size_t i = 0; i < n; ++i) {
    PanelViewState& view = editor.panel_view_states[i];
    // A panel whose buffers are not made for its size yet gets them, and a whole resample,
    // from its next display blit.
    if (!view.dirty || view.dirty->resample_rects.empty() || view.buffer_size != view.render_size) continue;
    const std::vector<LayerSampleStack> stacks =
        display_layer_stacks(editor, view, editor.model.layout.panels[i].content);
    // Resolved at the first panel that needs it and shared by the rest, as it depends on the
    // model's domains and not on the panel. The stacks are built per panel because a tool preview
    // belongs to one view.
    if (!domains) domains = resolve_display_domains(editor.model.domains);
    resample_display_material(view, *view.dirty, stacks, editor.model.texture_sets.size(), *domains);
  }
}

}  // namespace orvel
