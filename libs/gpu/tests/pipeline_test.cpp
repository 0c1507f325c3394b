// Compute and render pipelines on the test device, checked through read-back.

#include <gtest/gtest.h>

#include <cstring>

#include "test_device.h"
#include "webgpu/webgpu.h"

namespace orvel::webgpu {
namespace {

// One storage buffer at binding 0, through the library's own makers.
BindGroupLayout storage_layout(const Device& device, WGPUShaderStage visibility, WGPUBufferBindingType type) {
  // Binding number 0 is shared with the shaders' @binding(0) and the tests' bind_buffer(0, ...),
  // so all three change together. The type has to fit the shader's access: Storage for read_write,
  // ReadOnlyStorage for read.
  return create_bind_group_layout(device, "storage", {buffer_layout_entry(0, visibility, type)});
}

// Entry points "vs" and "fs", one colour target blended as premultiplied alpha.
RenderPipeline premultiplied_pipeline(const Device& device, const ShaderModule& module,
                                      WGPUPipelineLayout layout, WGPUTextureFormat format,
                                      WGPUFrontFace front_face, WGPUCullMode cull_mode) {
  WGPUBlendState blend{};
  // Result = source * 1 + target * (1 - source alpha). The source colour already carries its
  // alpha, so an opaque source replaces the target and a zero one leaves it as it was.
  blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  blend.alpha = blend.color;
  WGPUColorTargetState colour{};
  colour.format = format;
  // The descriptor reaches the blend state through a chain of raw pointers (fragment, colour,
  // blend), so these locals must stay alive until DeviceCreateRenderPipeline returns.
  colour.blend = &blend;
  colour.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module.get();
  fragment.entryPoint = string_view("fs");
  fragment.targetCount = 1;
  fragment.targets = &colour;
  WGPURenderPipelineDescriptor descriptor{};
  descriptor.label = string_view("test::pipeline");
  // A null layout makes the library derive one from the shader, which suits a module without
  // bindings.
  descriptor.layout = layout;
  descriptor.vertex.module = module.get();
  descriptor.vertex.entryPoint = string_view("vs");
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.primitive.frontFace = front_face;
  descriptor.primitive.cullMode = cull_mode;
  descriptor.multisample.count = 1;
  // Every sample bit is set; a zero mask would discard all output.
  descriptor.multisample.mask = 0xFFFFFFFF;
  descriptor.fragment = &fragment;
  return RenderPipeline(wgpu().DeviceCreateRenderPipeline(device.get(), &descriptor));
}

// Clears the target and draws once in a single pass, then submits.
void draw_instances(const testing::TestDevice& gpu, const OffscreenTarget& target,
                    const RenderPipeline& pipeline, WGPUBindGroup group, WGPUColor clear,
                    std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_instance) {
  CommandEncoder encoder = create_command_encoder(gpu.device, "test::draw");
  WGPURenderPassColorAttachment attachment{};
  attachment.view = target.view.get();
  // The target is a 2D view, for which validation demands the undefined value; zero would name a
  // slice of a 3D texture.
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = clear;
  WGPURenderPassDescriptor pass_descriptor{};
  pass_descriptor.colorAttachmentCount = 1;
  pass_descriptor.colorAttachments = &attachment;
  RenderPassEncoder pass(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pass_descriptor));
  wgpu().RenderPassEncoderSetPipeline(pass.get(), pipeline.get());
  if (group != nullptr) wgpu().RenderPassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
  wgpu().RenderPassEncoderDraw(pass.get(), vertices, instances, 0, first_instance);
  // The pass must end before its encoder can be finished and submitted.
  wgpu().RenderPassEncoderEnd(pass.get());
  submit(gpu.queue, encoder);
}

// The shader writes i * i + 7, which is nonzero for every index, so elements the dispatch missed
// would show up as the zeros a new buffer holds.
TEST(Pipelines, ComputeShaderOutputReadsBack) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  constexpr std::uint32_t kCount = 64;
  const char* wgsl = R"(
    @group(0) @binding(0) var<storage, read_write> values: array<u32>;
    @compute @workgroup_size(16)
    fn main(@builtin(global_invocation_id) id: vec3<u32>) {
      values[id.x] = id.x * id.x + 7u;
    }
  )";
  // An ASSERT inside the lambda leaves just the lambda, so the check on error below still runs
  // after a failed read-back.
  std::optional<std::string> error = capture_validation_error(gpu.instance, gpu.device, [&] {
    ShaderModule module = create_wgsl_module(gpu.device, "compute", wgsl);
    BindGroupLayout group_layout =
        storage_layout(gpu.device, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage);
    PipelineLayout layout = create_pipeline_layout(gpu.device, "storage", {group_layout.get()});
    WGPUComputePipelineDescriptor descriptor{};
    descriptor.layout = layout.get();
    descriptor.compute.module = module.get();
    descriptor.compute.entryPoint = string_view("main");
    ComputePipeline pipeline(wgpu().DeviceCreateComputePipeline(gpu.device.get(), &descriptor));
    // Storage serves the shader's writes and CopySrc the copy back out; the size is 64 u32 values
    // of 4 bytes, 256 in all.
    Buffer values = create_buffer(gpu.device, "values",
                                  WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, kCount * 4);
    BindGroup group = create_bind_group(gpu.device, group_layout, {bind_buffer(0, values)}, "values");

    CommandEncoder encoder = create_command_encoder(gpu.device, "compute");
    ComputePassEncoder pass(wgpu().CommandEncoderBeginComputePass(encoder.get(), nullptr));
    wgpu().ComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpu().ComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
    // 64 / 16 = 4 workgroups of 16 invocations give ids 0 to 63. The count must stay a multiple of
    // the shader's workgroup size: 70 / 16 would still be 4 and leave the last six values
    // unwritten.
    wgpu().ComputePassEncoderDispatchWorkgroups(pass.get(), kCount / 16, 1, 1);
    wgpu().ComputePassEncoderEnd(pass.get());
    submit(gpu.queue, encoder);

    auto bytes = read_buffer(gpu.instance, gpu.device, gpu.queue, values.get(), 0, kCount * 4);
    ASSERT_TRUE(bytes) << bytes.error();
    for (std::uint32_t i = 0; i < kCount; ++i) {
      std::uint32_t value;
      std::memcpy(&value, bytes->data() + i * 4, 4);
      EXPECT_EQ(value, i * i + 7) << i;
    }
  });
  // The message is evaluated on failure alone, which is when error holds a value to dereference.
  EXPECT_FALSE(error) << *error;
}

// The vertex stage reads each instance's rectangle from a storage buffer, the instance index
// reaches the fragment stage as a flat integer, and drawing starts at instance 2: instances 0
// and 1 would cover the whole target in the wrong colours.
TEST(Pipelines, RenderReadsVertexStorageWithFirstInstanceAndFlatVarying) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  // Integer varyings cannot be interpolated, hence flat; "either" lets the library take the value
  // from whichever vertex it likes, which is harmless because all six vertices of an instance
  // carry the same index. c.x picks the left or right end of the span, and c.y stretches the
  // rectangle over the full height.
  const char* wgsl = R"(
    @group(0) @binding(0) var<storage, read> spans: array<vec2<f32>>;
    struct Varyings {
      @builtin(position) position: vec4<f32>,
      @location(0) @interpolate(flat, either) instance: u32,
    };
    @vertex
    fn vs(@builtin(vertex_index) v: u32, @builtin(instance_index) i: u32) -> Varyings {
      let span = spans[i];
      var corners = array<vec2<f32>, 6>(vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                         vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
      let c = corners[v];
      var out: Varyings;
      out.position = vec4(mix(span.x, span.y, c.x), c.y * 2.0 - 1.0, 0.0, 1.0);
      out.instance = i;
      return out;
    }
    @fragment
    fn fs(in: Varyings) -> @location(0) vec4<f32> {
      var colours = array<vec4<f32>, 4>(vec4(1.0, 0.0, 0.0, 1.0), vec4(0.0, 1.0, 0.0, 1.0),
                                         vec4(0.0, 0.0, 1.0, 1.0), vec4(1.0, 1.0, 0.0, 1.0));
      return colours[in.instance];
    }
  )";
  constexpr std::uint32_t kWidth = 8, kHeight = 4;
  // Four (left, right) pairs in clip space. Over 8 pixels x maps to (x + 1) * 4, so instance 2 (-1
  // to 0) covers columns 0 to 3 in blue, and instance 3 (0.5 to 1) covers columns 6 and 7 in
  // yellow. Columns 4 and 5 keep the black clear colour.
  const float spans[] = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 0.5f, 1.0f};
  std::optional<std::string> error = capture_validation_error(gpu.instance, gpu.device, [&] {
    ShaderModule module = create_wgsl_module(gpu.device, "render", wgsl);
    BindGroupLayout group_layout =
        storage_layout(gpu.device, WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage);
    PipelineLayout layout = create_pipeline_layout(gpu.device, "storage", {group_layout.get()});
    // Created already mapped, so it can be filled without a copy usage or a map request.
    Buffer buffer = create_buffer(gpu.device, "spans", WGPUBufferUsage_Storage, sizeof(spans), true);
    std::memcpy(wgpu().BufferGetMappedRange(buffer.get(), 0, sizeof(spans)), spans, sizeof(spans));
    // A buffer that is still mapped cannot be used by submitted work.
    wgpu().BufferUnmap(buffer.get());
    BindGroup group = create_bind_group(gpu.device, group_layout, {bind_buffer(0, buffer)}, "spans");

    OffscreenTarget target =
        OffscreenTarget::create(gpu.device, kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, "target");
    RenderPipeline pipeline = premultiplied_pipeline(gpu.device, module, layout.get(), target.format,
                                                     WGPUFrontFace_CCW, WGPUCullMode_None);
    draw_instances(gpu, target, pipeline, group.get(), {0.0, 0.0, 0.0, 1.0}, 6, 2, 2);

    auto pixels = read_texture(gpu.instance, gpu.device, gpu.queue, target.texture.get(), kWidth,
                               kHeight);
    ASSERT_TRUE(pixels) << pixels.error();
    // Bytes in memory run R, G, B, A, so a little-endian word has alpha on top: blue is 00 00 FF
    // FF, read as 0xFFFF0000.
    const std::uint32_t blue = 0xFFFF0000, black = 0xFF000000, yellow = 0xFF00FFFF;
    const std::uint32_t expected_row[kWidth] = {blue, blue, blue, blue, black, black, yellow, yellow};
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, pixels->data() + (y * kWidth + x) * 4, 4);
        EXPECT_EQ(pixel, expected_row[x]) << "x " << x << " y " << y;
      }
    }
  });
  EXPECT_FALSE(error) << *error;
}

// Premultiplied blending (one, one minus source alpha) of half-transparent red over blue.
TEST(Pipelines, BlendFactorsComposePremultipliedColour) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  // Corners at -1 and 3 make one triangle whose long edge passes through (1, 1), so it covers the
  // whole target without a vertex buffer.
  const char* wgsl = R"(
    @vertex
    fn vs(@builtin(vertex_index) v: u32) -> @builtin(position) vec4<f32> {
      var corners = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
      return vec4(corners[v], 0.0, 1.0);
    }
    @fragment
    fn fs() -> @location(0) vec4<f32> { return vec4(0.5, 0.0, 0.0, 0.5); }
  )";
  std::optional<std::string> error = capture_validation_error(gpu.instance, gpu.device, [&] {
    ShaderModule module = create_wgsl_module(gpu.device, "blend", wgsl);
    OffscreenTarget target =
        OffscreenTarget::create(gpu.device, 4, 4, WGPUTextureFormat_RGBA8Unorm, "blend::target");
    // The triangle is counter-clockwise: culling front faces wound clockwise keeps it.
    RenderPipeline pipeline = premultiplied_pipeline(gpu.device, module, nullptr, target.format,
                                                     WGPUFrontFace_CW, WGPUCullMode_Front);
    draw_instances(gpu, target, pipeline, nullptr, {0.0, 0.0, 1.0, 1.0}, 3, 1, 0);
    auto pixels = read_texture(gpu.instance, gpu.device, gpu.queue, target.texture.get(), 4, 4);
    ASSERT_TRUE(pixels) << pixels.error();
    // Red is 0.5 + 0 * 0.5, blue 0 + 1 * 0.5, alpha 0.5 + 1 * 0.5 = 1. A half is 127.5 as a byte
    // and may round either way, hence the tolerance of 1.
    const std::uint8_t expected[4] = {128, 0, 128, 255};
    // Byte 20 is one row of 16 bytes plus one texel of 4, the pixel at (1, 1).
    for (int k = 0; k < 4; ++k) EXPECT_NEAR((*pixels)[20 + k], expected[k], 1) << k;
  });
  EXPECT_FALSE(error) << *error;
}

}  // namespace
}  // namespace orvel::webgpu
