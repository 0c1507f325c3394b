// The per-pixel linked lists on a stack of full-window quads: the collect pass stores every
// fragment in front of the opaque depth, the resolve composites them far to near (the farthest
// beyond 32 through the tail) and writes the nearest depth; a node buffer that is too small
// raises the overflow word.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../../gpu/tests/gpu_fixture.h"
#include "core/state/viewport/overlay_pipelines.h"
#include "core/state/viewport/viewport_layouts.h"
#include "core/state/viewport/viewport_renderer.h"
#include "renderer_test_support.h"

namespace orvel {
namespace {

using testing::Rgba;
using webgpu::bind_buffer;
using webgpu::bind_sampler;
using webgpu::bind_view;
using webgpu::wgpu;

constexpr std::uint32_t kSize = 4;
constexpr std::uint32_t kLayers = 34;  // two more than the resolve keeps

// Layer k's depth: distinct, farthest (smallest) for k = 0.
float layer_depth(std::uint32_t k) { return 0.1f + 0.02f * float(k); }

// Layer colours from the 4 x 4 palette, premultiplied. The two farthest layers share an
// opaque red, so the order they fold into the tail in does not matter; the faint layers over
// them leave the tail visible.
std::uint32_t palette_index(std::uint32_t k) { return k <= 1 ? 0 : 1 + k % 15; }
Rgba palette(std::uint32_t i) {
  if (i == 0) return {1.0f, 0.0f, 0.0f, 1.0f};
  const float a = 0.03f;
  return {a * float(i % 4) / 3.0f, a * float(i / 4) / 3.0f, a * float((i * 7) % 5) / 4.0f, a};
}

// CopyDst is needed by the clears at the start of the command stream, and CopySrc by the read-back
// of the counter and the overflow word.
webgpu::Buffer storage(GpuResources& gpu, std::uint64_t bytes) {
  return webgpu::create_buffer(gpu.device(), "test::ppll",
                               WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst,
                               bytes);
}

webgpu::BindGroup group(GpuResources& gpu, const webgpu::BindGroupLayout& layout,
                        std::initializer_list<WGPUBindGroupEntry> entries) {
  return webgpu::create_bind_group(gpu.device(), layout, entries, "test::ppll");
}

// One set of usages serves both depth textures: each is a render attachment, the collect one is
// also bound as a texture, and the resolved one is copied out for reading.
webgpu::Texture depth_texture(GpuResources& gpu) {
  return webgpu::create_texture_2d(gpu.device(), "test::depth", WGPUTextureFormat_Depth32Float,
                                   WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc |
                                       WGPUTextureUsage_TextureBinding,
                                   kSize,
                                   kSize);
}

struct Result {
  // Four bytes per pixel, or empty if the read-back failed, which is why the tests assert the size
  // before indexing.
  std::vector<std::uint8_t> color;
  std::vector<float> depth;
  std::uint32_t counter = 0;
  std::uint32_t overflow = 0;
};

// A full-window quad at `depth` sampling palette entry `texel`.
struct Layer {
  // Larger is nearer: the opaque depth hides layers with smaller values, and the clear value 0 is
  // the farthest.
  float depth = 0;
  // Row-major index into the 4 x 4 texture: column texel % 4, row texel / 4.
  std::uint32_t texel = 0;
};

// The stack above, drawn in a shuffled order.
std::vector<Layer> shuffled_stack() {
  std::vector<Layer> layers;
  for (std::uint32_t i = 0; i < kLayers; ++i) {
    // 13 and 34 share no factor, so every k comes up exactly once: 0, 13, 26, 5 and so on. A
    // kLayers divisible by 13 would repeat some layers and drop others.
    const std::uint32_t k = (i * 13) % kLayers;
    layers.push_back({layer_depth(k), palette_index(k)});
  }
  return layers;
}

std::vector<Rgba> stack_palette() {
  std::vector<Rgba> texels;
  for (std::uint32_t i = 0; i < 16; ++i) texels.push_back(palette(i));
  return texels;
}

// `opaque_depth` stands for an opaque quad over the whole window, drawn before the lists.
Result run_lists(GpuResources& gpu, std::uint32_t node_capacity, float opaque_depth = 0.0f,
                 const std::vector<Layer>& layers = shuffled_stack(),
                 const std::vector<Rgba>& texels = stack_palette()) {
  ViewportRenderer& r = testing::test_renderer(gpu);
  Result out;
  // All GPU work runs inside the captured scope, so a validation error from creating a resource,
  // encoding or submitting ends up in `error`, while the results leave through `out`.
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    FrameData frame{};
    // With identity matrices the vertex positions are already clip coordinates: -1 to 1 in x and y
    // fills the window, and z is the layer's depth unchanged.
    const GpuMat4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    frame.view_proj = frame.inv_view_proj = frame.view = frame.inv_view = identity;
    frame.size = {float(kSize), float(kSize), 0, 0};
    frame.camera_position = {0, 0, 3};
    frame.viewport.shading_mode = 0;  // flat: the texel colour itself
    webgpu::Buffer frame_buffer = testing::uniform_buffer(gpu, &frame, sizeof frame);
    webgpu::BindGroup frame_group =
        group(gpu, create_frame_data_layout(gpu.device()), {bind_buffer(0, frame_buffer)});

    // Layers in drawing order, each a full-window quad sampling its palette texel.
    std::vector<MeshVertex> vertices;
    for (const Layer& layer : layers) {
      const std::uint32_t p = layer.texel;
      // Aims at the texel's centre so that nearest sampling returns exactly that entry: texel 6 is
      // column 2, row 1, giving (2.5 / 4, 1.5 / 4) = (0.625, 0.375).
      const std::array<float, 2> uv{(float(p % 4) + 0.5f) / 4, (float(p / 4) + 0.5f) / 4};
      auto v = [&](float x, float y) {
        MeshVertex m;
        m.position = {x, y, layer.depth};
        m.normal = {0, 0, 1};
        m.uv = uv;
        return m;
      };
      // Two triangles sharing a diagonal. Pixel centres lie on that diagonal, but the fill rule
      // gives each to one triangle only, so a layer yields one fragment per pixel, which the exact
      // counter checks depend on.
      for (const MeshVertex& m : {v(-1, -1), v(1, -1), v(1, 1), v(-1, -1), v(1, 1), v(-1, 1)})
        vertices.push_back(m);
    }
    const std::size_t vertex_bytes = vertices.size() * sizeof(MeshVertex);
    // The buffer is created already mapped, so the vertices can be copied straight in; it must be
    // unmapped before a submitted command may use it.
    webgpu::Buffer vertex_buffer = webgpu::create_buffer(
        gpu.device(), "test::layers", WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, vertex_bytes, true);
    std::memcpy(wgpu().BufferGetMappedRange(vertex_buffer.get(), 0, vertex_bytes), vertices.data(), vertex_bytes);
    wgpu().BufferUnmap(vertex_buffer.get());

    webgpu::Texture color = testing::half_texture(gpu, 4, 1, 1, false, texels);
    webgpu::Texture material = testing::half_texture(gpu, 1, 1, 1, false, std::vector<Rgba>{{1, 0.5f, 0, 1}});
    webgpu::TextureView color_view = webgpu::create_default_view(color);
    webgpu::TextureView material_view = webgpu::create_default_view(material);
    // Six black cube faces and 28 zero floats (112 bytes) fill the environment bindings that the
    // pipeline's layout demands, without adding light.
    webgpu::Texture env = testing::half_texture(gpu, 1, 6, 1, true, std::vector<Rgba>(6, Rgba{0, 0, 0, 1}));
    webgpu::TextureView env_view = testing::texture_view(env, WGPUTextureViewDimension_Cube, 6, 1);
    std::array<float, 28> sh{};
    webgpu::Buffer sh_buffer = testing::uniform_buffer(gpu, sh.data(), 112);
    // The first depth texture holds the opaque depth that the collect pass tests against and
    // samples; the second receives what the resolve writes. Keeping them apart means the depths
    // read back come from the resolve alone.
    webgpu::Texture collect_depth = depth_texture(gpu);
    webgpu::Texture resolved_depth = depth_texture(gpu);
    webgpu::TextureView collect_depth_view = webgpu::create_default_view(collect_depth);
    webgpu::TextureView resolved_depth_view = webgpu::create_default_view(resolved_depth);
    // Dereferenced without a check, so a caller must first assert that the renderer has
    // linked_lists, as the tests below do.
    const LinkedListResources& lists = *r.linked_lists;
    webgpu::BindGroup textures = group(
        gpu, lists.texture_layout,
        {bind_view(0, color_view), bind_view(1, material_view), bind_sampler(2, lists.nearest_sampler),
         bind_view(3, collect_depth_view), bind_view(4, r.ibl.brdf_lut_view),
         bind_sampler(5, r.ibl.brdf_lut_sampler)});
    webgpu::BindGroup env_group =
        group(gpu, create_environment_layout(gpu.device()),
              {bind_view(0, env_view), bind_buffer(1, sh_buffer), bind_view(2, env_view),
               bind_sampler(3, r.ibl.env_sampler)});

    // One 32-bit word per pixel, 64 bytes for the window.
    webgpu::Buffer heads = storage(gpu, kSize * kSize * 4);
    // A node takes 12 bytes, so a capacity of 544 makes 6528 bytes. Widening before the
    // multiplication keeps the product in 64 bits.
    webgpu::Buffer nodes = storage(gpu, std::uint64_t{node_capacity} * 12);
    webgpu::Buffer counter = storage(gpu, 4);
    webgpu::Buffer overflow = storage(gpu, 4);
    webgpu::BindGroup ppll = group(gpu, lists.ppll_layout,
                                   {bind_buffer(0, heads), bind_buffer(1, nodes), bind_buffer(2, counter),
                                    bind_buffer(3, overflow)});
    // The resolve gets the same heads and nodes that the collect pass filled, but neither the
    // counter nor the overflow word.
    webgpu::BindGroup resolve = group(gpu, lists.resolve_layout, {bind_buffer(0, heads), bind_buffer(1, nodes)});

    webgpu::OffscreenTarget target =
        webgpu::OffscreenTarget::create(gpu.device(), kSize, kSize, WGPUTextureFormat_RGBA8Unorm, "test::oit");

    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::ppll");
    // The exact count and overflow checks need the counters to start at zero, and the heads are
    // reset with them; the node buffer is not cleared.
    for (const webgpu::Buffer* b : {&heads, &counter, &overflow})
      wgpu().CommandEncoderClearBuffer(encoder.get(), b->get(), 0, WGPU_WHOLE_SIZE);
    WGPURenderPassDepthStencilAttachment depth{};
    depth.view = collect_depth_view.get();
    depth.depthLoadOp = WGPULoadOp_Clear;
    depth.depthStoreOp = WGPUStoreOp_Store;
    // Clearing to this value has the effect of an opaque quad at that depth over the whole window.
    depth.depthClearValue = opaque_depth;
    {
      WGPURenderPassDescriptor pd{};
      pd.depthStencilAttachment = &depth;
      // Nothing is drawn: beginning and ending the pass performs the clear, and the store op keeps
      // the depth for the collect pass.
      wgpu().RenderPassEncoderEnd(webgpu::RenderPassEncoder(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd)).get());
    }
    {
      // Read-only, so that the collect shader can read the same depth.
      WGPURenderPassDepthStencilAttachment read_only{};
      read_only.view = collect_depth_view.get();
      // A read-only depth attachment must leave its load and store ops undefined, which the zero
      // initialisation does; the texture is also bound in group 1, which WebGPU permits only while
      // the attachment is read-only.
      read_only.depthReadOnly = true;
      WGPURenderPassDescriptor pd{};
      pd.depthStencilAttachment = &read_only;
      // There is no colour attachment, as the fragments leave their results in the storage buffers
      // of group 3.
      webgpu::RenderPassEncoder pass(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd));
      wgpu().RenderPassEncoderSetPipeline(pass.get(), lists.collect_pipeline.get());
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 0, frame_group.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 1, textures.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 2, env_group.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 3, ppll.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetVertexBuffer(pass.get(), 0, vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
      // A single draw covers the whole stack, six vertices per layer and 204 for the default 34,
      // so the vertex order is the drawing order.
      wgpu().RenderPassEncoderDraw(pass.get(), std::uint32_t(vertices.size()), 1, 0, 0);
      wgpu().RenderPassEncoderEnd(pass.get());
    }
    {
      WGPURenderPassColorAttachment colour{};
      colour.view = target.view.get();
      // A 2D view has no depth slice, and WebGPU requires this field to say so explicitly. The
      // clear colour stays zero, the transparent black that the expected values start from.
      colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
      colour.loadOp = WGPULoadOp_Clear;
      colour.storeOp = WGPUStoreOp_Store;
      // Reuses the clear and store ops set for the first pass, now on the second texture and
      // starting from the farthest depth.
      depth.view = resolved_depth_view.get();
      depth.depthClearValue = 0.0f;
      WGPURenderPassDescriptor pd{};
      pd.colorAttachmentCount = 1;
      pd.colorAttachments = &colour;
      pd.depthStencilAttachment = &depth;
      webgpu::RenderPassEncoder pass(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd));
      wgpu().RenderPassEncoderSetPipeline(pass.get(), lists.resolve_pipeline.get());
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 0, frame_group.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 1, resolve.get(), 0, nullptr);
      // Three vertices and no vertex buffer, so the shader has to make the covering triangle
      // itself.
      wgpu().RenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
      wgpu().RenderPassEncoderEnd(pass.get());
    }
    webgpu::submit(gpu.queue(), encoder);
    auto pixels = webgpu::read_texture(gpu.instance(), gpu.device(), gpu.queue(), target.texture.get(), kSize, kSize);
    auto depths = webgpu::read_texture(gpu.instance(), gpu.device(), gpu.queue(), resolved_depth.get(), kSize, kSize);
    // Reads one 32-bit word; a failed read gives 0, which the non-zero counter expectations then
    // reject.
    auto words = [&](const webgpu::Buffer& b) {
      auto bytes = webgpu::read_buffer(gpu.instance(), gpu.device(), gpu.queue(), b.get(), 0, 4);
      std::uint32_t w = 0;
      if (bytes) std::memcpy(&w, bytes->data(), 4);
      return w;
    };
    if (pixels) out.color = *pixels;
    if (depths) {
      out.depth.resize(kSize * kSize);
      std::memcpy(out.depth.data(), depths->data(), depths->size());
    }
    out.counter = words(counter);
    out.overflow = words(overflow);
  });
  // The message is streamed only when the expectation fails, so `error` is dereferenced only when
  // it holds a value.
  EXPECT_FALSE(error) << *error;
  return out;
}

TEST(LinkedLists, ResolveCompositesTheLayersInFrontOfTheOpaqueDepthFarToNear) {
  ORVEL_REQUIRE_GPU(gpu);
  ASSERT_TRUE(testing::test_renderer(gpu).linked_lists);
  // No opaque surface; an opaque quad hiding the 21 farthest layers (0.51 lies between layers).
  for (const float opaque : {0.0f, 0.51f}) {
    SCOPED_TRACE(opaque);
    // The capacity fits the unobstructed case exactly: 16 pixels times 34 layers is 544 nodes, so
    // the overflow word must stay 0 even when the buffer is completely full.
    const Result result = run_lists(gpu, kSize * kSize * kLayers, opaque);
    // Index of the farthest visible layer. For 0.51, layer 20 at 0.50 is hidden and layer 21 at
    // 0.52 is not, so 13 layers remain and the counter must read 16 * 13 = 208. That case stays
    // below the 32 kept layers, while the other needs the tail.
    std::uint32_t first = 0;
    while (layer_depth(first) < opaque) ++first;
    EXPECT_EQ(result.counter, kSize * kSize * (kLayers - first));
    EXPECT_EQ(result.overflow, 0u);
    // Far to near over transparent black, each node colour through its 8-bit packing.
    std::array<double, 4> want{};
    for (std::uint32_t k = first; k < kLayers; ++k) {
      const Rgba c = palette(palette_index(k));
      std::array<double, 4> q;
      // The rounding must match what the nodes store: alpha 0.03 becomes 8/255, about 0.0314, and
      // over 32 layers the difference would add up.
      for (int i = 0; i < 4; ++i) q[i] = std::round(double(c[i]) * 255) / 255;
      for (int i = 0; i < 4; ++i) want[i] = q[i] + want[i] * (1 - q[3]);
    }
    ASSERT_EQ(result.color.size(), std::size_t{kSize * kSize * 4});
    for (std::uint32_t p = 0; p < kSize * kSize; ++p) {
      // Allows a little over one and a half 8-bit steps for rounding in the blend and in the RGBA8
      // target.
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(result.color[p * 4 + i] / 255.0, want[i], 1.6 / 255) << "pixel " << p << " channel " << i;
      // The nearest layer is k = 33 at 0.76, visible in both cases.
      EXPECT_FLOAT_EQ(result.depth[p], layer_depth(kLayers - 1));
    }
  }
}

TEST(LinkedLists, TooSmallANodeBufferRaisesTheOverflowWord) {
  ORVEL_REQUIRE_GPU(gpu);
  ASSERT_TRUE(testing::test_renderer(gpu).linked_lists);
  // Room for 40 nodes where 16 * 34 = 544 fragments arrive.
  const Result result = run_lists(gpu, 40);
  EXPECT_EQ(result.overflow, 1u);
  // The counter goes on counting past the capacity, so after an overflow it still tells how many
  // nodes the frame needed.
  EXPECT_EQ(result.counter, kSize * kSize * kLayers);
}

// Half-transparent premultiplied red, green and blue in texels 0 to 2; the rest unused.
std::vector<Rgba> primaries() {
  // Sixteen entries because run_lists uploads them as a 4 x 4 texture.
  std::vector<Rgba> texels(16, Rgba{0, 0, 0, 0});
  texels[0] = {0.5f, 0, 0, 0.5f};
  texels[1] = {0, 0.5f, 0, 0.5f};
  texels[2] = {0, 0, 0.5f, 0.5f};
  return texels;
}

// Over transparent black, each layer over the result so far.
std::array<double, 4> composite(const std::vector<Rgba>& far_to_near) {
  // Colours are premultiplied, so the source is added unscaled. Red, green, blue from far to near
  // gives (0.5, 0, 0, 0.5), then (0.25, 0.5, 0, 0.75), then (0.125, 0.25, 0.5, 0.875): a swapped
  // order changes channels by far more than the tolerance.
  std::array<double, 4> out{};
  for (const Rgba& c : far_to_near)
    for (int i = 0; i < 4; ++i) out[i] = c[i] + out[i] * (1 - c[3]);
  return out;
}

TEST(LinkedLists, FewLayersCompositeByDepthAndEqualDepthsKeepTheOrderMet) {
  ORVEL_REQUIRE_GPU(gpu);
  ASSERT_TRUE(testing::test_renderer(gpu).linked_lists);
  const std::vector<Rgba> texels = primaries();
  struct Case {
    const char* what;
    std::vector<Layer> drawn;
    std::vector<std::uint32_t> far_to_near;  // texels
  };
  // Each fragment goes to the head of its list, so the resolve meets the last drawn first;
  // of two equal depths the one met later ends up nearer.
  const Case cases[] = {
      {"three depths, drawn middle, near, far", {{0.3f, 1}, {0.4f, 2}, {0.2f, 0}}, {0, 1, 2}},
      {"equal depths", {{0.3f, 0}, {0.3f, 1}}, {1, 0}},
      {"equal depths, drawn the other way", {{0.3f, 1}, {0.3f, 0}}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Four nodes per pixel are enough, as the largest case draws three layers.
    const Result result = run_lists(gpu, kSize * kSize * 4, 0.0f, c.drawn, texels);
    std::vector<Rgba> order;
    for (std::uint32_t t : c.far_to_near) order.push_back(texels[t]);
    const std::array<double, 4> want = composite(order);
    ASSERT_EQ(result.color.size(), std::size_t{kSize * kSize * 4});
    for (std::uint32_t p = 0; p < kSize * kSize; ++p)
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(result.color[p * 4 + i] / 255.0, want[i], 1.6 / 255) << "pixel " << p << " channel " << i;
  }
}

}  // namespace
}  // namespace orvel
