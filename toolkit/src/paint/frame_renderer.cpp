/*
 * Draws a frame of shape layers while redrawing only the areas that changed, where it can.
 * render_frame uploads the data, has record_layers note what each layer is about to draw, and
 * compares the notes with those of the last frame through frame_damage. draw_layers then runs once
 * over the window or once for each damaged rectangle, normally into a picture kept between frames
 * that is copied to the frame texture. The notes, the collected textures and the kept picture
 * belong together: they are swapped or marked valid only after the frame is submitted.
 */
#include "toolkit/frame_renderer.h"

#include <string>

#include <fmt/format.h>

#include "base/console.h"
#include "base/fatal.h"
#include "shaders/shaders.h"
#include "webgpu/premultiplied_pipeline.h"
#include "webgpu/texture_layout.h"

namespace orvel {
namespace {

const webgpu::Procs& api() { return webgpu::wgpu(); }

// Draws the records from first up to but not including end, each as one instance of six vertices.
// Starting the instances at first makes the instance index equal the record index: first 4 and end
// 7 draw records 4, 5 and 6.
void draw_shapes(WGPURenderPassEncoder pass, const FrameRenderer& renderer, const ResourceDatabase& resources,
                 const ShapeBuffer& buffer, std::uint32_t first, std::uint32_t end, FrameRenderer::Stats& stats) {
  if (end <= first) return;
  // Set again for every range: a renderer may have changed them.
  api().RenderPassEncoderSetPipeline(pass, renderer.shape_pipeline.get());
  api().RenderPassEncoderSetBindGroup(pass, 0, renderer.viewport_bind_group.get(), 0, nullptr);
  api().RenderPassEncoderSetBindGroup(pass, 1, buffer.bind_group.get(), 0, nullptr);
  api().RenderPassEncoderSetBindGroup(pass, 2, resources.glyph_atlas_bind_group.get(), 0, nullptr);
  api().RenderPassEncoderDraw(pass, 6, end - first, 0, first);
  ++stats.draw_calls;
  stats.shapes_drawn += end - first;
}

// The order of layouts sets the group numbers used in the shader. The label strings are locals
// because the descriptors only point at their text and need it until the create calls return.
webgpu::RenderPipeline create_pipeline(const webgpu::Device& device, std::string_view kind,
                                       std::string_view wgsl, const char* vs, const char* fs,
                                       std::span<const WGPUBindGroupLayout> layouts, WGPUTextureFormat format) {
  const std::string prefix = "toolkit::draw::renderer::" + std::string(kind) + "::";
  const std::string layout_label = prefix + "pipeline_layout";
  const std::string shader_label = prefix + "shader";
  const std::string pipeline_label = prefix + "pipeline";
  WGPUPipelineLayoutDescriptor layout_descriptor{};
  layout_descriptor.label = webgpu::string_view(layout_label);
  layout_descriptor.bindGroupLayoutCount = layouts.size();
  layout_descriptor.bindGroupLayouts = layouts.data();
  webgpu::PipelineLayout layout(api().DeviceCreatePipelineLayout(device.get(), &layout_descriptor));
  webgpu::ShaderModule module = webgpu::create_wgsl_module(device, shader_label, wgsl);

  return webgpu::create_premultiplied_pipeline(device, layout.get(), module.get(), vs, fs, format, pipeline_label);
}

}  // namespace

// Creates whatever is missing and leaves the rest alone. A false result means the glyph atlas has
// no layout yet; the frame then goes on without shapes, and a later one tries again. The layout of
// the first layer's buffer stands for those of the other layers, so their bind groups have to be
// compatible with it.
bool FrameRenderer::ensure_pipelines(GpuResources& gpu, const ResourceDatabase& resources,
                                     const ShapeBuffer& first, WGPUTextureFormat format) {
  const webgpu::Device& device = gpu.device();
  if (!viewport_uniform_layout) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    entry.buffer.type = WGPUBufferBindingType_Uniform;
    entry.buffer.minBindingSize = 48;
    WGPUBindGroupLayoutDescriptor descriptor{};
    descriptor.label = webgpu::string_view("toolkit::draw::renderer::shape::viewport_uniform_layout");
    descriptor.entryCount = 1;
    descriptor.entries = &entry;
    viewport_uniform_layout = webgpu::BindGroupLayout(api().DeviceCreateBindGroupLayout(device.get(), &descriptor));
  }
  if (!shape_pipeline || pipeline_format != format) {
    if (!resources.glyph_atlas_bind_group_layout) {
      eprint_line("Cannot create shape pipeline: glyph bind group layout is None.");
      return false;
    }
    if (!first.bind_group_layout) fatal("Shape buffer bind group layout is None.");
    const WGPUBindGroupLayout layouts[3] = {viewport_uniform_layout.get(), first.bind_group_layout.get(),
                                            resources.glyph_atlas_bind_group_layout.get()};
    shape_pipeline = create_pipeline(device, "shape", shaders::shape(), "toolkit_shape_vs", "toolkit_shape_fs",
                                     layouts, format);
    // The texture pipeline targets the same format, so it is dropped here and rebuilt below.
    texture_pipeline = {};
    pipeline_format = format;
  }
  if (!texture_pipeline) {
    if (!shape_pipeline) fatal("Shape pipeline must be created before texture pipeline");
    if (!texture_bind_group_layout) {
      texture_bind_group_layout =
          webgpu::create_texture_sampler_layout(device, "toolkit::draw::renderer::texture::bind_group_layout");
    }
    const WGPUBindGroupLayout layouts[3] = {viewport_uniform_layout.get(), first.bind_group_layout.get(),
                                            texture_bind_group_layout.get()};
    texture_pipeline = create_pipeline(device, "texture", shaders::texture(), "vs_toolkit_texture",
                                       "fs_toolkit_texture", layouts, format);
  }
  if (!viewport_bind_group) {
    WGPUBindGroupEntry entry{};
    entry.binding = 0;
    entry.buffer = gpu.viewport_definition_buffer().get();
    entry.size = 48;
    WGPUBindGroupDescriptor descriptor{};
    descriptor.label = webgpu::string_view("toolkit::draw::renderer::shape::bind_group");
    descriptor.layout = viewport_uniform_layout.get();
    descriptor.entryCount = 1;
    descriptor.entries = &entry;
    viewport_bind_group = webgpu::BindGroup(api().DeviceCreateBindGroup(device.get(), &descriptor));
  }
  return true;
}

void FrameRenderer::ensure_picture(GpuResources& gpu, const FrameTexture& frame) {
  if (picture_ && picture_format_ == frame.format && picture_width_ == frame.width && picture_height_ == frame.height)
    return;
  picture_ = webgpu::create_texture_2d(gpu.device(), kPictureLabel, frame.format,
                                       WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, frame.width,
                                       frame.height);
  picture_view_ = webgpu::create_default_view(picture_);
  picture_format_ = frame.format;
  picture_width_ = frame.width;
  picture_height_ = frame.height;
  // A new texture holds nothing of the last frame, so the comparison has to be skipped and the
  // window drawn whole.
  picture_valid_ = false;
}

// A render pass clear covers the attachment whatever the scissor says, so damaged rectangles are
// reset by drawing this pipeline under a scissor instead. Format and colour are built into it, and
// a change in either rebuilds it. ensure_picture must have run first, as it sets picture_format_.
void FrameRenderer::ensure_fill(GpuResources& gpu, const std::array<double, 4>& colour) {
  if (fill_pipeline_ && fill_format_ == picture_format_ && fill_colour_ == colour) return;
  // The colour is written as a clear of the attachment writes it: no blending.
  const std::string wgsl = fmt::format(
      "@vertex fn vs_fill(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {{\n"
      "  let corner = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));\n"
      "  return vec4<f32>(corner * 2.0 - 1.0, 0.0, 1.0);\n}}\n"
      "@fragment fn fs_fill() -> @location(0) vec4<f32> {{\n"
      "  return vec4<f32>({:.9g}, {:.9g}, {:.9g}, {:.9g});\n}}\n",
      float(colour[0]), float(colour[1]), float(colour[2]), float(colour[3]));
  WGPUPipelineLayoutDescriptor layout_descriptor{};
  layout_descriptor.label = webgpu::string_view("toolkit::draw::renderer::fill::pipeline_layout");
  webgpu::PipelineLayout layout(api().DeviceCreatePipelineLayout(gpu.device().get(), &layout_descriptor));
  webgpu::ShaderModule module = webgpu::create_wgsl_module(gpu.device(), "toolkit::draw::renderer::fill::shader", wgsl);
  WGPUColorTargetState target{};
  target.format = picture_format_;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module.get();
  fragment.entryPoint = webgpu::string_view("fs_fill");
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor pipeline{};
  pipeline.label = webgpu::string_view("toolkit::draw::renderer::fill::pipeline");
  pipeline.layout = layout.get();
  pipeline.vertex.module = module.get();
  pipeline.vertex.entryPoint = webgpu::string_view("vs_fill");
  // Vertex numbers 0, 1 and 2 become corners (0,0), (2,0) and (0,2), then positions (-1,-1),
  // (3,-1) and (-1,3): one triangle that covers the window.
  pipeline.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  pipeline.primitive.frontFace = WGPUFrontFace_CCW;
  pipeline.primitive.cullMode = WGPUCullMode_None;
  pipeline.multisample.count = 1;
  pipeline.multisample.mask = 0xFFFFFFFFu;
  pipeline.fragment = &fragment;
  fill_pipeline_ = webgpu::RenderPipeline(api().DeviceCreateRenderPipeline(gpu.device().get(), &pipeline));
  fill_format_ = picture_format_;
  fill_colour_ = colour;
}

// Walks layers and events in the same order as draw_layers and skips layers under the same
// condition. The two have to stay in step, because draw_layers takes the textures gathered here by
// position.
void FrameRenderer::record_layers(const ResourceDatabase& resources, std::span<const FrameLayer* const> layers,
                                  bool ready) {
  drawing_.resize(layers.size());
  event_textures_.clear();
  for (std::size_t l = 0; l < layers.size(); ++l) {
    const FrameLayer& layer = *layers[l];
    DrawnLayer& out = drawing_[l];
    out.clear(layer.id);
    // A layer the pass leaves out draws nothing, and all of it is new once it is drawn.
    if (!ready || !viewport_bind_group || !resources.glyph_atlas_bind_group || !layer.buffer->bind_group) continue;
    const PainterFrame& output = layer.shapes->output;
    out.shapes.assign(output.shapes.begin(), output.shapes.end());
    out.shapes.insert(out.shapes.end(), layer.overlay.begin(), layer.overlay.end());
    for (const ClipBankSlot& bank : layer.shapes->clip_banks) out.banks.push_back(bank.rects);
    for (const DrawEvent& event : output.draw_events) {
      key_.clear();
      auto* renderer = dynamic_cast<FrameDrawRenderer*>(event.renderer.get());
      bool keyed = true;  // a renderer the frame does not know draws nothing
      std::optional<DamageRect> bounds;
      if (renderer) {
        keyed = renderer->picture_key(resources, key_);
        bounds = renderer->picture_bounds(resources);
        if (event.kind != DrawEvent::kCustomShape) {
          const WGPUBindGroup texture = renderer->texture(resources);
          // The wrapper takes over one reference, so one is added for it. A null handle is stored
          // as well, to keep positions aligned with the events.
          if (texture) api().BindGroupAddRef(texture);
          event_textures_.emplace_back(texture);
          // The handle's address is part of the key, so another bind group reads as another
          // picture. The last frame's handles stay referenced in drawn_textures_, so their
          // addresses cannot be given to new bind groups before the comparison.
          const auto* bytes = reinterpret_cast<const std::byte*>(&texture);
          key_.insert(key_.end(), bytes, bytes + sizeof texture);
        }
      }
      out.add_event(static_cast<std::uint32_t>(event.shape_index), keyed, key_, bounds);
    }
  }
}

void FrameRenderer::draw_layers(WGPURenderPassEncoder pass, const ResourceDatabase& resources,
                                std::span<const FrameLayer* const> layers, bool ready) {
  std::size_t texture_index = 0;
  for (const FrameLayer* layer : layers) {
    const ShapeBuffer& buffer = *layer->buffer;
    if (!ready || !viewport_bind_group || !resources.glyph_atlas_bind_group || !buffer.bind_group) continue;
    const PainterFrame& output = layer->shapes->output;
    // cursor is the first shape not drawn yet. With five shapes and an event on shape 2, the order
    // is shapes 0 and 1, the event, then shapes 3 and 4; the event's own record is not drawn as a
    // plain shape. This needs events in rising shape_index order, or the cursor would move back
    // and shapes would be drawn twice.
    std::uint32_t cursor = 0;
    for (const DrawEvent& event : output.draw_events) {
      const auto i = static_cast<std::uint32_t>(event.shape_index);
      draw_shapes(pass, *this, resources, buffer, cursor, i, last_frame);
      auto* renderer = dynamic_cast<FrameDrawRenderer*>(event.renderer.get());
      if (renderer && event.kind == DrawEvent::kCustomShape) {
        // draw_shapes returns before binding anything when its range is empty, so group 1 could
        // still belong to another layer.
        api().RenderPassEncoderSetBindGroup(pass, 1, buffer.bind_group.get(), 0, nullptr);
        renderer->render(resources, pass, i);
      }
      if (renderer && event.kind != DrawEvent::kCustomShape) {
        // The position advances even when the texture is null, matching the entry record_layers
        // stored for it.
        if (WGPUBindGroup texture = event_textures_[texture_index++].get()) {
          api().RenderPassEncoderSetPipeline(pass, texture_pipeline.get());
          api().RenderPassEncoderSetBindGroup(pass, 0, viewport_bind_group.get(), 0, nullptr);
          api().RenderPassEncoderSetBindGroup(pass, 1, buffer.bind_group.get(), 0, nullptr);
          api().RenderPassEncoderSetBindGroup(pass, 2, texture, 0, nullptr);
          api().RenderPassEncoderDraw(pass, 6, 1, 0, i);
          ++last_frame.draw_calls;
          ++last_frame.textures_drawn;
        }
      }
      cursor = i + 1;
    }
    const auto total = static_cast<std::uint32_t>(output.shapes.size() + layer->overlay.size());
    draw_shapes(pass, *this, resources, buffer, cursor, total, last_frame);
  }
}

void FrameRenderer::render_frame(GpuResources& gpu, ResourceDatabase& resources, std::span<const FrameLayer> layers,
                                 const std::array<double, 4>& clear,
                                 const std::function<void(GpuResources&, const webgpu::CommandEncoder&)>& prepare_delegate) {
  last_frame = {};
  gpu.staging_belt().recall();
  std::optional<FrameTexture> frame = gpu.acquire_frame();
  // Without a frame nothing has been recorded, so drawn_ still describes the kept picture and the
  // next call can compare against it.
  if (!frame) return;

  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), kEncoderLabel);
  // Uploads are recorded before the render pass begins, since WebGPU takes no copy commands on an
  // encoder while a pass is open on it.
  resources.prepare(gpu, encoder);
  for (const FrameLayer& layer : layers) layer.buffer->upload(*layer.shapes, layer.overlay, gpu, encoder);
  if (prepare_delegate) prepare_delegate(gpu, encoder);

  std::vector<const FrameLayer*> drawn;
  drawn.reserve(6);
  // A layer that became empty drops out of the list, and frame_damage then damages all it drew
  // before.
  for (const FrameLayer& layer : layers) {
    if (!layer.shapes->output.shapes.empty() || !layer.overlay.empty()) drawn.push_back(&layer);
  }
  bool ready = false;
  if (!drawn.empty()) ready = ensure_pipelines(gpu, resources, *drawn.front()->buffer, frame->format);

  for (const FrameLayer* layer : drawn) {
    const PainterFrame& output = layer->shapes->output;
    for (const DrawEvent& event : output.draw_events) {
      // Events may point only at painter shapes, not at overlay ones, and the index is checked
      // before it is used below.
      if (event.shape_index >= output.shapes.size()) fatal("draw event shape index out of range");
      if (auto* renderer = dynamic_cast<FrameDrawRenderer*>(event.renderer.get())) {
        // Has to come before record_layers, which asks the same renderers for their key and
        // bounds.
        renderer->prepare(resources, gpu, encoder, output.shapes[event.shape_index]);
      }
    }
  }
  gpu.staging_belt().finish();

  // The picture is kept where the frame texture can take a copy of it; elsewhere every frame
  // is drawn whole into the frame texture.
  const bool keep = (api().TextureGetUsage(frame->texture.get()) & WGPUTextureUsage_CopyDst) != 0;
  // Runs before picture_valid_ is read, because a changed size or format resets that flag.
  if (keep) ensure_picture(gpu, *frame);
  record_layers(resources, drawn, ready);
  // These inputs affect pixels without showing in the shape records, so a change in one of them
  // rules out a partial redraw.
  bool whole = !keep || !picture_valid_ || clear != drawn_clear_ || shape_pipeline != drawn_shape_pipeline_ ||
               texture_pipeline != drawn_texture_pipeline_ || viewport_bind_group != drawn_viewport_ ||
               resources.glyph_atlas_bind_group != drawn_glyphs_;
  damage_.clear();
  // A false result means the layers changed order; damage_ may then be partial and is not read, as
  // whole is set.
  if (!whole) whole = !frame_damage(drawn_, drawing_, damage_);
  const auto width = static_cast<std::int32_t>(frame->width), height = static_cast<std::int32_t>(frame->height);
  if (!whole) {
    merge_damage(damage_, width, height, kMaxDamageRects);
    std::int64_t area = 0;
    for (const DamageRect& r : damage_) area += r.area();
    // Most of the window: one clear and one pass over it cost less than the rectangles.
    whole = 2 * area >= std::int64_t(width) * height;
  }

  WGPURenderPassColorAttachment attachment{};
  attachment.view = keep ? picture_view_.get() : frame->view.get();
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.loadOp = whole ? WGPULoadOp_Clear : WGPULoadOp_Load;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = {clear[0], clear[1], clear[2], clear[3]};
  WGPURenderPassDescriptor pass_descriptor{};
  pass_descriptor.label = webgpu::string_view(kPassLabel);
  pass_descriptor.colorAttachmentCount = 1;
  pass_descriptor.colorAttachments = &attachment;
  // With no damage the pass is skipped, yet the picture is still copied and presented below,
  // because the acquired texture cannot be relied on to hold the last frame.
  if (whole || !damage_.empty()) {
    webgpu::RenderPassEncoder pass(api().CommandEncoderBeginRenderPass(encoder.get(), &pass_descriptor));
    if (whole) {
      draw_layers(pass.get(), resources, drawn, ready);
      last_frame.whole = true;
      last_frame.redrawn_pixels = std::uint64_t(width) * std::uint64_t(height);
    } else {
      ensure_fill(gpu, clear);
      for (const DamageRect& r : damage_) {
        // merge_damage has cut r to the window, so the casts see no negative values and the
        // rectangle stays inside the attachment, as WebGPU requires.
        api().RenderPassEncoderSetScissorRect(pass.get(), std::uint32_t(r.x0), std::uint32_t(r.y0),
                                              std::uint32_t(r.x1 - r.x0), std::uint32_t(r.y1 - r.y0));
        // The fill comes first: shapes are blended, and translucent ones would grow denser over
        // their own old pixels.
        api().RenderPassEncoderSetPipeline(pass.get(), fill_pipeline_.get());
        api().RenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
        draw_layers(pass.get(), resources, drawn, ready);
        last_frame.redrawn_pixels += std::uint64_t(r.area());
      }
      last_frame.damaged_rects = static_cast<std::uint32_t>(damage_.size());
    }
    api().RenderPassEncoderEnd(pass.get());
  }
  if (keep) {
    WGPUTexelCopyTextureInfo source{};
    source.texture = picture_.get();
    source.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyTextureInfo destination{};
    destination.texture = frame->texture.get();
    destination.aspect = WGPUTextureAspect_All;
    const WGPUExtent3D size{frame->width, frame->height, 1};
    api().CommandEncoderCopyTextureToTexture(encoder.get(), &source, &destination, &size);
  }
  webgpu::submit(gpu.queue(), encoder);
  gpu.present();
  last_frame.presented = true;

  // From here drawn_ describes what was just drawn, and drawing_ takes the old lists to be
  // overwritten next time.
  std::swap(drawn_, drawing_);
  std::swap(drawn_textures_, event_textures_);
  drawn_clear_ = clear;
  drawn_shape_pipeline_ = shape_pipeline;
  drawn_texture_pipeline_ = texture_pipeline;
  drawn_viewport_ = viewport_bind_group;
  drawn_glyphs_ = resources.glyph_atlas_bind_group;
  // If this frame went straight to the frame texture, the kept picture is out of date and must not
  // be patched by the next one.
  picture_valid_ = keep;
}

// Drops the GPU objects together with the notes about them. The next render_frame rebuilds them
// and, with picture_valid_ false, draws the window whole.
void FrameRenderer::release() {
  picture_ = {};
  picture_view_ = {};
  picture_valid_ = false;
  fill_pipeline_ = {};
  drawn_shape_pipeline_ = {};
  drawn_texture_pipeline_ = {};
  drawn_viewport_ = {};
  drawn_glyphs_ = {};
  drawn_.clear();
  drawn_textures_.clear();
  event_textures_.clear();
  shape_pipeline = {};
  texture_pipeline = {};
  texture_bind_group_layout = {};
  viewport_bind_group = {};
  viewport_uniform_layout = {};
  pipeline_format = WGPUTextureFormat_Undefined;
}

}  // namespace orvel
