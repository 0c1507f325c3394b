#include "toolkit/frame_renderer.h"

#include "base/console.h"
#include "base/fatal.h"
#include "shaders/shaders.h"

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
    WGPUBindGroupLayout layouts[3] = {viewport_uniform_layout.get(), first.bind_group_layout.get(),
                                      resources.glyph_atlas_bind_group_layout.get()};
    WGPUPipelineLayoutDescriptor layout_descriptor{};
    layout_descriptor.label = webgpu::string_view("toolkit::draw::renderer::shape::pipeline_layout");
    layout_descriptor.bindGroupLayoutCount = 3;
    layout_descriptor.bindGroupLayouts = layouts;
    webgpu::PipelineLayout layout(api().DeviceCreatePipelineLayout(device.get(), &layout_descriptor));
    webgpu::ShaderModule module =
        webgpu::create_wgsl_module(device, "toolkit::draw::renderer::shape::shader", shaders::shape());

    // Premultiplied alpha.
    WGPUBlendState blend{};
    blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    blend.alpha = blend.color;
    WGPUColorTargetState target{};
    target.format = format;
    target.blend = &blend;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module.get();
    fragment.entryPoint = webgpu::string_view("toolkit_shape_fs");
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPURenderPipelineDescriptor descriptor{};
    descriptor.label = webgpu::string_view("toolkit::draw::renderer::shape::pipeline");
    descriptor.layout = layout.get();
    descriptor.vertex.module = module.get();
    descriptor.vertex.entryPoint = webgpu::string_view("toolkit_shape_vs");
    descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    descriptor.primitive.frontFace = WGPUFrontFace_CCW;
    descriptor.primitive.cullMode = WGPUCullMode_None;
    descriptor.multisample.count = 1;
    descriptor.multisample.mask = 0xFFFFFFFFu;
    descriptor.fragment = &fragment;
    shape_pipeline = webgpu::RenderPipeline(api().DeviceCreateRenderPipeline(device.get(), &descriptor));
    pipeline_format = format;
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
      // Kinds 0 and 1 have no texture pipeline to draw through yet: their place stays empty.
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
  viewport_bind_group = {};
  viewport_uniform_layout = {};
  pipeline_format = WGPUTextureFormat_Undefined;
}

}  // namespace orvel
