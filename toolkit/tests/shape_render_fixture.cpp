#include "shape_render_fixture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>

#include "shaders/shaders.h"
#include "toolkit/painter.h"
#include "webgpu/webgpu.h"

namespace orvel::testing {

Image render_shapes(GpuResources& gpu, ResourceDatabase& resources, ShapeAnimation& layer,
                    std::uint32_t width, std::uint32_t height) {
  const webgpu::Device& device = gpu.device();
  const auto& api = webgpu::wgpu();
  webgpu::OffscreenTarget target =
      webgpu::OffscreenTarget::create(device, width, height, WGPUTextureFormat_RGBA8Unorm, "test::target");

  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(device, "test::frame_encoder");
  resources.prepare(gpu, encoder);
  ShapeBuffer buffer;
  buffer.upload(layer, {}, gpu, encoder);

  const std::array<float, 12> definition = viewport_definition(width, height);
  webgpu::Buffer uniform = webgpu::create_buffer(device, "test::viewport", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 48);
  upload_padded_buffer(gpu, encoder, uniform.get(), 0, std::as_bytes(std::span(definition)));

  WGPUBindGroupLayoutEntry viewport_entry{};
  viewport_entry.binding = 0;
  viewport_entry.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
  viewport_entry.buffer.type = WGPUBufferBindingType_Uniform;
  viewport_entry.buffer.minBindingSize = 48;
  WGPUBindGroupLayoutDescriptor viewport_layout_descriptor{};
  viewport_layout_descriptor.entryCount = 1;
  viewport_layout_descriptor.entries = &viewport_entry;
  webgpu::BindGroupLayout viewport_layout(api.DeviceCreateBindGroupLayout(device.get(), &viewport_layout_descriptor));
  WGPUBindGroupEntry viewport_binding{};
  viewport_binding.binding = 0;
  viewport_binding.buffer = uniform.get();
  viewport_binding.size = 48;
  WGPUBindGroupDescriptor viewport_group_descriptor{};
  viewport_group_descriptor.layout = viewport_layout.get();
  viewport_group_descriptor.entryCount = 1;
  viewport_group_descriptor.entries = &viewport_binding;
  webgpu::BindGroup viewport_group(api.DeviceCreateBindGroup(device.get(), &viewport_group_descriptor));

  WGPUBindGroupLayout layouts[3] = {viewport_layout.get(), buffer.bind_group_layout.get(),
                                    resources.glyph_atlas_bind_group_layout.get()};
  WGPUPipelineLayoutDescriptor pipeline_layout_descriptor{};
  pipeline_layout_descriptor.bindGroupLayoutCount = 3;
  pipeline_layout_descriptor.bindGroupLayouts = layouts;
  webgpu::PipelineLayout pipeline_layout(api.DeviceCreatePipelineLayout(device.get(), &pipeline_layout_descriptor));
  webgpu::ShaderModule module = webgpu::create_wgsl_module(device, "toolkit::draw::renderer::shape::shader", shaders::shape());

  WGPUBlendState blend{};
  blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  blend.alpha = blend.color;
  WGPUColorTargetState color_target{};
  color_target.format = WGPUTextureFormat_RGBA8Unorm;
  color_target.blend = &blend;
  color_target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module.get();
  fragment.entryPoint = webgpu::string_view("toolkit_shape_fs");
  fragment.targetCount = 1;
  fragment.targets = &color_target;
  WGPURenderPipelineDescriptor pipeline_descriptor{};
  pipeline_descriptor.layout = pipeline_layout.get();
  pipeline_descriptor.vertex.module = module.get();
  pipeline_descriptor.vertex.entryPoint = webgpu::string_view("toolkit_shape_vs");
  pipeline_descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  pipeline_descriptor.primitive.frontFace = WGPUFrontFace_CCW;
  pipeline_descriptor.primitive.cullMode = WGPUCullMode_None;
  pipeline_descriptor.multisample.count = 1;
  pipeline_descriptor.multisample.mask = 0xFFFFFFFFu;
  pipeline_descriptor.fragment = &fragment;
  webgpu::RenderPipeline pipeline(api.DeviceCreateRenderPipeline(device.get(), &pipeline_descriptor));

  WGPURenderPassColorAttachment attachment{};
  attachment.view = target.view.get();
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = {0, 0, 0, 0};
  WGPURenderPassDescriptor pass_descriptor{};
  pass_descriptor.colorAttachmentCount = 1;
  pass_descriptor.colorAttachments = &attachment;
  gpu.staging_belt().finish();
  webgpu::RenderPassEncoder pass(api.CommandEncoderBeginRenderPass(encoder.get(), &pass_descriptor));
  const auto count = static_cast<std::uint32_t>(layer.output.shapes.size());
  if (count > 0 && buffer.bind_group && resources.glyph_atlas_bind_group) {
    api.RenderPassEncoderSetPipeline(pass.get(), pipeline.get());
    api.RenderPassEncoderSetBindGroup(pass.get(), 0, viewport_group.get(), 0, nullptr);
    api.RenderPassEncoderSetBindGroup(pass.get(), 1, buffer.bind_group.get(), 0, nullptr);
    api.RenderPassEncoderSetBindGroup(pass.get(), 2, resources.glyph_atlas_bind_group.get(), 0, nullptr);
    api.RenderPassEncoderDraw(pass.get(), 6, count, 0, 0);
    for (const DrawEvent& event : layer.output.draw_events) {
      if (auto* chart = dynamic_cast<const ColorChartRenderer*>(event.renderer.get())) {
        api.RenderPassEncoderSetBindGroup(pass.get(), 1, buffer.bind_group.get(), 0, nullptr);
        draw_color_chart(chart->kind, resources, pass.get(), static_cast<std::uint32_t>(event.shape_index));
      }
    }
  }
  api.RenderPassEncoderEnd(pass.get());
  webgpu::submit(gpu.queue(), encoder);
  gpu.staging_belt().recall();
  auto pixels = webgpu::read_texture(gpu.instance(), device, gpu.queue(), target.texture.get(), width, height);
  EXPECT_TRUE(pixels) << (pixels ? "" : pixels.error());
  Image image{width, height, pixels ? std::move(pixels).value() : std::vector<std::uint8_t>(width * height * 4)};
  return image;
}

void expect_matches_golden(const Image& image, const std::string& name, int tolerance) {
  const std::string path = std::string(ORVEL_GOLDEN_DIR) + "/" + name + ".png";
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (std::getenv("ORVEL_UPDATE_GOLDENS")) {
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) << path;
    return;
  }
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << "missing golden " << path;
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> expected(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, expected.data(), 0, nullptr)) << path;
  ASSERT_EQ(png.width, image.width);
  ASSERT_EQ(png.height, image.height);
  int worst = 0;
  std::size_t worst_at = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int d = std::abs(int(expected[i]) - int(image.rgba[i]));
    if (d > worst) {
      worst = d;
      worst_at = i;
    }
  }
  EXPECT_LE(worst, tolerance) << name << ": pixel (" << (worst_at / 4) % image.width << ", "
                              << (worst_at / 4) / image.width << ") channel " << worst_at % 4;
}

}  // namespace orvel::testing
