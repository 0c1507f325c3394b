#include "toolkit/frame_renderer.h"

#include <string>

#include "base/console.h"
#include "base/fatal.h"
#include "shaders/shaders.h"
#include "webgpu/premultiplied_pipeline.h"
#include "webgpu/texture_layout.h"

namespace orvel {
namespace {

const webgpu::Procs& api() { return webgpu::wgpu(); }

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

void FrameRenderer::render_frame(GpuResources& gpu, ResourceDatabase& resources, std::span<const FrameLayer> layers,
                                 const std::array<double, 4>& clear,
                                 const std::function<void(GpuResources&, const webgpu::CommandEncoder&)>& prepare_delegate) {
  last_frame = {};
  gpu.staging_belt().recall();
  std::optional<FrameTexture> frame = gpu.acquire_frame();
  if (!frame) return;

  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), kEncoderLabel);
  resources.prepare(gpu, encoder);
  for (const FrameLayer& layer : layers) layer.buffer->upload(*layer.shapes, layer.overlay, gpu, encoder);
  if (prepare_delegate) prepare_delegate(gpu, encoder);

  std::vector<const FrameLayer*> drawn;
  drawn.reserve(6);
  for (const FrameLayer& layer : layers) {
    if (!layer.shapes->output.shapes.empty() || !layer.overlay.empty()) drawn.push_back(&layer);
  }
  bool ready = false;
  if (!drawn.empty()) ready = ensure_pipelines(gpu, resources, *drawn.front()->buffer, frame->format);

  for (const FrameLayer* layer : drawn) {
    const PainterFrame& output = layer->shapes->output;
    for (const DrawEvent& event : output.draw_events) {
      if (event.shape_index >= output.shapes.size()) fatal("draw event shape index out of range");
      if (auto* renderer = dynamic_cast<FrameDrawRenderer*>(event.renderer.get())) {
        renderer->prepare(resources, gpu, encoder, output.shapes[event.shape_index]);
      }
    }
  }
  gpu.staging_belt().finish();

  WGPURenderPassColorAttachment attachment{};
  attachment.view = frame->view.get();
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = {clear[0], clear[1], clear[2], clear[3]};
  WGPURenderPassDescriptor pass_descriptor{};
  pass_descriptor.label = webgpu::string_view(kPassLabel);
  pass_descriptor.colorAttachmentCount = 1;
  pass_descriptor.colorAttachments = &attachment;
  webgpu::RenderPassEncoder pass(api().CommandEncoderBeginRenderPass(encoder.get(), &pass_descriptor));

  for (const FrameLayer* layer : drawn) {
    const ShapeBuffer& buffer = *layer->buffer;
    if (!ready || !viewport_bind_group || !resources.glyph_atlas_bind_group || !buffer.bind_group) continue;
    const PainterFrame& output = layer->shapes->output;
    std::uint32_t cursor = 0;
    for (const DrawEvent& event : output.draw_events) {
      const auto i = static_cast<std::uint32_t>(event.shape_index);
      draw_shapes(pass.get(), *this, resources, buffer, cursor, i, last_frame);
      auto* renderer = dynamic_cast<FrameDrawRenderer*>(event.renderer.get());
      if (renderer && event.kind == DrawEvent::kCustomShape) {
        api().RenderPassEncoderSetBindGroup(pass.get(), 1, buffer.bind_group.get(), 0, nullptr);
        renderer->render(resources, pass.get(), i);
      }
      if (renderer && event.kind != DrawEvent::kCustomShape) {
        if (WGPUBindGroup texture = renderer->texture(resources)) {
          api().RenderPassEncoderSetPipeline(pass.get(), texture_pipeline.get());
          api().RenderPassEncoderSetBindGroup(pass.get(), 0, viewport_bind_group.get(), 0, nullptr);
          api().RenderPassEncoderSetBindGroup(pass.get(), 1, buffer.bind_group.get(), 0, nullptr);
          api().RenderPassEncoderSetBindGroup(pass.get(), 2, texture, 0, nullptr);
          api().RenderPassEncoderDraw(pass.get(), 6, 1, 0, i);
          ++last_frame.draw_calls;
          ++last_frame.textures_drawn;
        }
      }
      cursor = i + 1;
    }
    const auto total = static_cast<std::uint32_t>(output.shapes.size() + layer->overlay.size());
    draw_shapes(pass.get(), *this, resources, buffer, cursor, total, last_frame);
  }
  api().RenderPassEncoderEnd(pass.get());
  webgpu::submit(gpu.queue(), encoder);
  gpu.present();
  last_frame.presented = true;
}

void FrameRenderer::release() {
  shape_pipeline = {};
  texture_pipeline = {};
  texture_bind_group_layout = {};
  viewport_bind_group = {};
  viewport_uniform_layout = {};
  pipeline_format = WGPUTextureFormat_Undefined;
}

}  // namespace orvel
