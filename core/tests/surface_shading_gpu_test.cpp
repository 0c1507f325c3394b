// The lit surface passes on a quad: the deferred path (geometry, material, resolve) and the
// forward path against CPU-shaded pixels in the flat and simple-light modes, the forward
// alpha test, the backgrounds of empty pixels, and the roughness floor.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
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

// Side of every render target. A clip x of 0.5 lands at (0.5 + 1) / 2 * 8 = 6, a pixel edge, so no
// pixel centre lies on the quad's right border and coverage is not a matter of rounding.
constexpr std::uint32_t kSize = 8;
// The quad covers columns 0-5; columns 6 and 7 stay empty.
constexpr float kQuadRight = 0.5f;
// Differs from the 0 that depth_attachment clears to, so covered and empty pixels can be told
// apart by depth. With the identity matrices it is also the world z that pixel_position returns.
constexpr float kDepth = 0.5f;

// Double precision keeps the reference's own rounding far below the tolerance in expect_pixel. The
// product of two D3 is taken per component, as for tinting a colour; the scalar product is dot.
struct D3 {
  double x, y, z;
  D3 operator+(D3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3 operator-(D3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  D3 operator*(D3 o) const { return {x * o.x, y * o.y, z * o.z}; }
};
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The vector must not be zero: 1 / 0 is infinite, and infinity times 0 gives NaN.
D3 normalize(D3 a) { return a * (1 / std::sqrt(dot(a, a))); }

// Tilted in x and y by different amounts and signs, so a swapped or mirrored axis in the stored
// normal changes the shading. The length before scaling is sqrt(1.25), which gives about (0.268,
// -0.358, 0.894).
const D3 kNormal = normalize({0.3, -0.4, 1.0});

// Everything one picture depends on. The GPU renders and the CPU references take the same Scene,
// so a test changes a value in one place and both sides follow.
struct Scene {
  FrameData frame;
  // Dividing by the alpha gives the straight colour (0.6, 0.3, 0.2); the references shade that and
  // multiply the alpha back in afterwards.
  Rgba color{0.48f, 0.24f, 0.16f, 0.8f};   // premultiplied
  // shade_cpu does not read this: for the two modes it covers, the roughness comes from the
  // viewport settings. The roughness test replaces the value.
  Rgba material{1.0f, 0.5f, 0.0f, 1.0f};   // mask, roughness, metalness
  // Fills every texel of the cube, so the lookup direction does not matter. The 2.0 in blue stays
  // above 1 even after the 0.75 intensity, which makes the tone curve visible.
  Rgba environment{0.5f, 1.0f, 2.0f, 1.0f};
  // Equal to the coarser levels by default, so the chosen level has no effect until a test sets
  // the two apart.
  Rgba prefiltered_level0{0.5f, 0.5f, 0.5f, 1.0f};
  Rgba prefiltered_coarser{0.5f, 0.5f, 0.5f, 1.0f};
  std::optional<Rgba> normal_map;  // draws with the normal-map pipelines when set
};

// Leaves shading_mode and light_anchor at the defaults of ViewportSettings; tests that compare lit
// modes set them.
Scene default_scene() {
  Scene s;
  // With identity everywhere, clip, view and world space coincide: the quad's vertex positions are
  // also the world positions that the CPU reference shades.
  GpuMat4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  s.frame.view_proj = s.frame.inv_view_proj = s.frame.view = s.frame.inv_view = identity;
  s.frame.size = {float(kSize), float(kSize), 0, 0};
  // Given separately from the matrices, which would put the eye at the origin. Being off the
  // centre axis and close, it gives each pixel its own view direction.
  s.frame.camera_position = {0.2f, 0.1f, 3.0f};
  s.frame.near = 0.1f;
  s.frame.far = 1000.0f;
  s.frame.display_scale = 1.0f;
  ViewportSettings& v = s.frame.viewport;
  // Differs from the theme colour below in every channel, so a pass that picks the wrong one of
  // the two fails.
  v.background_color = {0.1f, 0.6f, 0.3f};
  v.theme_background_color = {0.25f, 0.2f, 0.15f};
  v.background_mode = 1;
  v.light_intensity = 1.5f;
  v.ambient_intensity = 0.2f;
  v.specular = 0.8f;
  v.roughness = 0.4f;
  v.environment_intensity = 0.75f;
  return s;
}

// ---- CPU reference of the shading ----

constexpr double kPi = 3.14159265359;

// Returns diffuse plus specular reflectance without the cosine of the light; the caller multiplies
// that in. n, v and l must be unit vectors, base a straight colour and r already floored.
D3 cook_torrance(D3 n, D3 v, D3 l, D3 base, double r) {
  const D3 h = normalize(v + l);
  // The 0.001 floor keeps the division by 4 * nv * nl finite when the surface is edge-on to or
  // turned away from the viewer or the light.
  const double nv = std::max(dot(n, v), 0.001), nl = std::max(dot(n, l), 0.001);
  const double nh = std::max(dot(n, h), 0.0), vh = std::max(dot(v, h), 0.0);
  // The width of the lobe is the squared roughness and the formula needs the square of that, hence
  // the fourth power: r = 0.4 gives 0.0256.
  const double a2 = r * r * r * r;
  const double q = nh * nh * (a2 - 1) + 1;
  const double d = a2 / (kPi * q * q);
  // Runs from 0.04 when v and h coincide to 1 at a grazing angle. Rounding can push vh just past
  // 1, so the base of the power is clamped.
  const double f = 0.04 + 0.96 * std::pow(std::clamp(1 - vh, 0.0, 1.0), 5);
  // Remaps roughness for direct light: r = 0.4 gives 1.96 / 8 = 0.245.
  const double k = (r + 1) * (r + 1) / 8;
  // Evaluated from left to right, this is the product of two fractions, one for the view and one
  // for the light.
  const double g = nv / (nv * (1 - k) + k) * nl / (nl * (1 - k) + k);
  const double spec = d * f * g / (4 * nv * nl);
  // Diffuse light gets only the share that is not reflected, and the specular part is not tinted
  // by the base colour.
  return base * ((1 - f) / kPi) + D3{spec, spec, spec};
}

// Covers shading modes 0 and 1 only: every non-zero mode takes the simple-light path here, so a
// render in mode 2 must not be compared with it. base is straight colour, and the result still has
// to be multiplied by alpha.
D3 shade_cpu(const Scene& s, D3 n, D3 p, D3 base) {
  const ViewportSettings& set = s.frame.viewport;
  if (set.shading_mode == 0) return base;
  const D3 cam{s.frame.camera_position[0], s.frame.camera_position[1], s.frame.camera_position[2]};
  const D3 v = normalize(cam - p);
  n = normalize(n);
  // With a roughness of 0, a2 would be 0 and the lobe 0 / 0 where the normal meets the half
  // vector.
  const double r = std::max<double>(set.roughness, 0.04);
  // Anchor 0 ties the light to the camera, lifted a quarter unit along world y, so it varies per
  // pixel. Any other value uses one fixed world direction, about (0.437, 0.786, 0.437).
  const D3 l = set.light_anchor == 0 ? normalize(v + D3{0, 1, 0} * 0.25) : normalize({0.5, 0.9, 0.5});
  const double c = dot(n, l), nl = std::max(c, 0.0);
  // Lets diffuse light wrap past the terminator: a cosine of -0.2 gives 0, 0 gives 0.167 and 1
  // gives 1.
  const double soft = std::clamp((c + 0.2) / 1.2, 0.0, 1.0);
  const D3 brdf = cook_torrance(n, v, l, base, r);
  // Repeats the half vector and Fresnel term of cook_torrance because the wrap below needs the
  // diffuse part alone. A change to either copy must be made in both, or the diffuse shares no
  // longer cancel.
  const D3 h = normalize(v + l);
  const double f = 0.04 + 0.96 * std::pow(std::clamp(1 - std::max(dot(v, h), 0.0), 0.0, 1.0), 5);
  const D3 diffuse = base * ((1 - f) / kPi);
  // brdf * nl already holds diffuse * nl, so adding diffuse * (soft - nl) leaves diffuse * soft in
  // total, while the specular part keeps the plain cosine. The factor is 1.5 * 0.8 = 1.2 in the
  // default scene and scales diffuse as well as specular light.
  const D3 direct = (brdf * nl + diffuse * (soft - nl)) * (double(set.light_intensity) * set.specular);
  return base * set.ambient_intensity + direct;
}

// Argument order decides the sign: x cross y is z. Swapping n and t in shading_normal would flip
// the bitangent.
D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The quad's shading normal: the vertex normal, or the normal-map texel in its tangent frame
// (tangent (1, 0, 0), bitangent sign 1, green flipped).
D3 shading_normal(const Scene& s) {
  if (!s.normal_map) return kNormal;
  // The tangent is used as stored and not made perpendicular to n. Since n.x is 0.268, the
  // bitangent has length 0.963, and only the final sum is normalized.
  const D3 n = normalize(kNormal), t{1, 0, 0};
  const D3 b = cross(n, t);
  // Maps 0..1 to -1..1 and negates green: the test's texel (0.8, 0.3, 0.7) becomes (0.6, 0.4,
  // 0.4).
  const D3 m{(*s.normal_map)[0] * 2.0 - 1, -((*s.normal_map)[1] * 2.0 - 1), (*s.normal_map)[2] * 2.0 - 1};
  return normalize(t * m.x + b * m.y + n * m.z);
}

// Takes the pixel centre and flips y, because row 0 is the top of the target while clip y points
// up. Pixel (0, 0) gives (-0.875, 0.875, 0.5).
D3 pixel_position(std::uint32_t x, std::uint32_t y) {
  return {(x + 0.5) / kSize * 2 - 1, 1 - (y + 0.5) / kSize * 2, kDepth};
}

// Mode 2 shows the environment, mode 1 the user's colour, and every other value the theme colour.
// One environment colour serves all pixels because the cube is uniform.
D3 background_cpu(const Scene& s) {
  const ViewportSettings& v = s.frame.viewport;
  if (v.background_mode == 2) {
    D3 c = D3{s.environment[0], s.environment[1], s.environment[2]} * v.environment_intensity;
    auto tone = [](double x) {
      // The fraction tends to 2.51 / 2.43, slightly above 1, for large x, so the clamp is needed.
      // A blue of 2.0 * 0.75 = 1.5 becomes 5.6925 / 6.4925 = 0.877.
      x = std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
      // sRGB encoding, linear near black and a power above it; it must follow the tone curve. The
      // 0.877 from above ends at about 0.944.
      return x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    };
    return {tone(c.x), tone(c.y), tone(c.z)};
  }
  const auto& c = v.background_mode == 1 ? v.background_color : v.theme_background_color;
  return {c[0], c[1], c[2]};
}

// ---- GPU side ----

webgpu::Texture target_texture(GpuResources& gpu, WGPUTextureFormat format, const char* label) {
  // One set of usages serves all targets: a pass draws into them, the resolve samples the
  // intermediate ones, and read_texture copies the result out.
  return webgpu::create_texture_2d(
      gpu.device(), label, format,
      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc, kSize,
      kSize);
}

webgpu::BindGroup group(GpuResources& gpu, const webgpu::BindGroupLayout& layout,
                        std::initializer_list<WGPUBindGroupEntry> entries) {
  return webgpu::create_bind_group(gpu.device(), layout, entries, "test::surface_shading");
}

WGPURenderPassColorAttachment colour_attachment(const webgpu::TextureView& view) {
  WGPURenderPassColorAttachment a{};
  a.view = view.get();
  // WebGPU requires this value for a view that is not 3D. The zero left by the initializer would
  // name slice 0 and fail validation.
  a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  a.loadOp = WGPULoadOp_Clear;
  a.storeOp = WGPUStoreOp_Store;
  // Transparent black is what pixels without a fragment read back as; the forward checks of empty
  // and discarded pixels rest on it.
  a.clearValue = {0, 0, 0, 0};
  return a;
}

// Pass clear = true for the first pass on a depth texture and false for a later one that must see
// its depths. The stencil operations stay unset because Depth32Float has no stencil aspect.
WGPURenderPassDepthStencilAttachment depth_attachment(const webgpu::TextureView& view, bool clear) {
  WGPURenderPassDepthStencilAttachment a{};
  a.view = view.get();
  a.depthLoadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
  a.depthStoreOp = WGPUStoreOp_Store;
  a.depthClearValue = 0.0f;
  return a;
}

// Everything a lit draw binds besides its pass targets.
struct Inputs {
  webgpu::Buffer frame;
  webgpu::Buffer vertices;
  webgpu::BindGroup frame_group;
  webgpu::Texture color, material, environment, prefiltered;
  webgpu::TextureView color_view, material_view, environment_view, prefiltered_view;
  webgpu::Buffer sh;
  webgpu::BindGroup env_group;
  webgpu::Texture normal_map;
  webgpu::TextureView normal_map_view;
};

// Both paths call this, so they draw the same vertices and textures and any difference between
// them comes from the passes. Call it inside the error capture so that failures during creation
// are reported too.
Inputs make_inputs(GpuResources& gpu, const Scene& s) {
  ViewportRenderer& r = testing::test_renderer(gpu);
  Inputs in;
  // Uploads the frame data as it is now; later changes to the scene do not reach this buffer.
  in.frame = testing::uniform_buffer(gpu, &s.frame, sizeof s.frame);
  in.frame_group = group(gpu, create_frame_data_layout(gpu.device()), {bind_buffer(0, in.frame)});
  const float n[3] = {float(kNormal.x), float(kNormal.y), float(kNormal.z)};
  auto vertex = [&](float x, float y, float u, float v) {
    MeshVertex m;
    m.position = {x, y, kDepth};
    m.normal = {n[0], n[1], n[2]};
    // Must agree with t and the bitangent sign that shading_normal assumes.
    m.tangent = {1, 0, 0, 1};
    m.uv = {u, v};
    return m;
  };
  // Two triangles without an index buffer, both counter-clockwise with y up; the draws pass their
  // 6 vertices. v is 1 at the bottom, so the texture's first row is at the top.
  const MeshVertex quad[6] = {vertex(-1, -1, 0, 1), vertex(kQuadRight, -1, 1, 1), vertex(kQuadRight, 1, 1, 0),
                              vertex(-1, -1, 0, 1), vertex(kQuadRight, 1, 1, 0), vertex(-1, 1, 0, 0)};
  // Created mapped, filled in place and unmapped. WebGPU rejects a submit that uses a buffer which
  // is still mapped.
  in.vertices = webgpu::create_buffer(gpu.device(), "test::quad",
                                      WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, sizeof quad, true);
  std::memcpy(wgpu().BufferGetMappedRange(in.vertices.get(), 0, sizeof quad), quad, sizeof quad);
  wgpu().BufferUnmap(in.vertices.get());

  // A single texel returns the same value for every uv and filter, so the references need no
  // texture lookup.
  in.color = testing::half_texture(gpu, 1, 1, 1, false, std::vector<Rgba>{s.color});
  in.material = testing::half_texture(gpu, 1, 1, 1, false, std::vector<Rgba>{s.material});
  in.color_view = webgpu::create_default_view(in.color);
  in.material_view = webgpu::create_default_view(in.material);
  // 96 texels: six faces of 4 x 4.
  in.environment = testing::half_texture(gpu, 4, 6, 1, true, std::vector<Rgba>(96, s.environment));
  std::vector<Rgba> levels(6 * 16, s.prefiltered_level0);
  // Growing keeps the first 96 texels, level 0 of all faces, and fills the remaining 6 * (4 + 1) =
  // 30 with the coarser value, so levels 1 and 2 look alike.
  levels.resize(6 * (16 + 4 + 1), s.prefiltered_coarser);
  in.prefiltered = testing::half_texture(gpu, 4, 6, 3, true, levels);
  in.environment_view = testing::texture_view(in.environment, WGPUTextureViewDimension_Cube, 6, 1);
  in.prefiltered_view = testing::texture_view(in.prefiltered, WGPUTextureViewDimension_Cube, 6, 3);
  // 28 floats make up the 112 bytes uploaded below; those not set stay 0.
  std::array<float, 28> sh{};
  sh[0] = 0.3f;
  sh[1] = 0.3f;
  sh[2] = 0.3f;
  in.sh = testing::uniform_buffer(gpu, sh.data(), 112);
  if (s.normal_map) {
    in.normal_map = testing::half_texture(gpu, 1, 1, 1, false, std::vector<Rgba>{*s.normal_map});
    in.normal_map_view = webgpu::create_default_view(in.normal_map);
  }
  in.env_group = group(gpu, create_environment_layout(gpu.device()),
                       {bind_view(0, in.environment_view), bind_buffer(1, in.sh),
                        bind_view(2, in.prefiltered_view), bind_sampler(3, r.ibl.env_sampler)});
  return in;
}

using Pixels = std::vector<std::uint8_t>;

// On failure this records the error and returns black pixels of the full size, so at can still
// index the result and the test carries on to its comparisons.
Pixels read_target(GpuResources& gpu, const webgpu::Texture& t) {
  auto pixels = webgpu::read_texture(gpu.instance(), gpu.device(), gpu.queue(), t.get(), kSize, kSize);
  EXPECT_TRUE(pixels) << pixels.error();
  return pixels ? *pixels : Pixels(kSize * kSize * 4);
}

// Draws geometry, then material, then resolves, and returns the 8-bit result. All of it runs
// inside the capture, so a validation error in any step fails the test with its message.
Pixels render_deferred(GpuResources& gpu, const Scene& s) {
  ViewportRenderer& r = testing::test_renderer(gpu);
  Pixels out;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    Inputs in = make_inputs(gpu, s);
    webgpu::Texture depth = target_texture(gpu, WGPUTextureFormat_Depth32Float, "test::depth");
    webgpu::Texture normal = target_texture(gpu, WGPUTextureFormat_RG32Float, "test::normal");
    // Integer formats are neither blended nor filtered, so the codes a shader writes are read back
    // unchanged. deferred_cpu repeats the 16-bit rounding of this target.
    webgpu::Texture color = target_texture(gpu, WGPUTextureFormat_RGBA16Uint, "test::color");
    webgpu::Texture material = target_texture(gpu, WGPUTextureFormat_RGBA8Uint, "test::material");
    webgpu::Texture result = target_texture(gpu, WGPUTextureFormat_RGBA8Unorm, "test::result");
    webgpu::TextureView depth_view = webgpu::create_default_view(depth),
                        normal_view = webgpu::create_default_view(normal),
                        color_view = webgpu::create_default_view(color),
                        material_view = webgpu::create_default_view(material),
                        result_view = webgpu::create_default_view(result);
    // Stays empty without a normal map; the group is set below under the same condition.
    webgpu::BindGroup normal_group;
    if (s.normal_map)
      normal_group = group(gpu, r.gbuffer_geometry.normal_map_layout,
                           {bind_view(0, in.normal_map_view), bind_sampler(1, r.gbuffer_geometry.normal_map_sampler)});
    webgpu::BindGroup material_textures =
        group(gpu, r.gbuffer_material.texture_layout,
              {bind_view(0, in.color_view), bind_view(1, in.material_view), bind_sampler(2, r.gbuffer_material.sampler)});
    // All three passes go into one encoder, so they run in the order recorded and each sees what
    // the one before it stored.
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::deferred");
    {
      WGPURenderPassColorAttachment a = colour_attachment(normal_view);
      WGPURenderPassDepthStencilAttachment d = depth_attachment(depth_view, true);
      WGPURenderPassDescriptor pd{};
      pd.colorAttachmentCount = 1;
      pd.colorAttachments = &a;
      pd.depthStencilAttachment = &d;
      webgpu::RenderPassEncoder pass(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd));
      wgpu().RenderPassEncoderSetPipeline(pass.get(), s.normal_map ? r.gbuffer_geometry.normal_map_pipeline.get()
                                                                   : r.gbuffer_geometry.pipeline.get());
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 0, in.frame_group.get(), 0, nullptr);
      if (s.normal_map) wgpu().RenderPassEncoderSetBindGroup(pass.get(), 1, normal_group.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetVertexBuffer(pass.get(), 0, in.vertices.get(), 0, WGPU_WHOLE_SIZE);
      wgpu().RenderPassEncoderDraw(pass.get(), 6, 1, 0, 0);
      wgpu().RenderPassEncoderEnd(pass.get());
    }
    {
      // Array order is the attachment index: colour is 0, material is 1.
      WGPURenderPassColorAttachment a[2] = {colour_attachment(color_view), colour_attachment(material_view)};
      // Loads the depth of the geometry pass; clearing here would lose what that pass wrote.
      WGPURenderPassDepthStencilAttachment d = depth_attachment(depth_view, false);
      WGPURenderPassDescriptor pd{};
      pd.colorAttachmentCount = 2;
      pd.colorAttachments = a;
      pd.depthStencilAttachment = &d;
      webgpu::RenderPassEncoder pass(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd));
      wgpu().RenderPassEncoderSetPipeline(pass.get(), r.gbuffer_material.pipeline.get());
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 0, in.frame_group.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 1, material_textures.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 2, in.env_group.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetVertexBuffer(pass.get(), 0, in.vertices.get(), 0, WGPU_WHOLE_SIZE);
      wgpu().RenderPassEncoderDraw(pass.get(), 6, 1, 0, 0);
      wgpu().RenderPassEncoderEnd(pass.get());
    }
    // Reads the targets of the first two passes as textures. A texture cannot be attached for
    // writing and sampled in one pass, so the resolve writes to a target of its own.
    webgpu::BindGroup gbuffer = group(
        gpu, r.resolve.gbuffer_layout,
        {bind_view(0, normal_view), bind_view(1, color_view), bind_view(2, material_view),
         bind_sampler(3, r.forward.nearest_sampler), bind_view(4, r.ibl.brdf_lut_view),
         bind_sampler(5, r.ibl.brdf_lut_sampler)});
    webgpu::BindGroup depth_group = group(gpu, create_scene_depth_layout(gpu.device()), {bind_view(0, depth_view)});
    {
      WGPURenderPassColorAttachment a = colour_attachment(result_view);
      WGPURenderPassDescriptor pd{};
      pd.colorAttachmentCount = 1;
      pd.colorAttachments = &a;
      webgpu::RenderPassEncoder pass(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd));
      wgpu().RenderPassEncoderSetPipeline(pass.get(), r.resolve.pipeline.get());
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 0, in.frame_group.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 1, gbuffer.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 2, in.env_group.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 3, depth_group.get(), 0, nullptr);
      // Three vertices with no vertex buffer cover the whole target, so pixels outside the quad
      // are shaded too and receive the background.
      wgpu().RenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
      wgpu().RenderPassEncoderEnd(pass.get());
    }
    webgpu::submit(gpu.queue(), encoder);
    out = read_target(gpu, result);
  });
  // The message is evaluated only when the expectation fails, so *error is read only if there is
  // an error.
  EXPECT_FALSE(error) << *error;
  return out;
}

// Shades straight into the result in one pass and lays no background, so uncovered pixels keep the
// transparent black of the clear.
Pixels render_forward(GpuResources& gpu, const Scene& s) {
  ViewportRenderer& r = testing::test_renderer(gpu);
  Pixels out;
  auto error = webgpu::capture_validation_error(gpu.instance(), gpu.device(), [&] {
    Inputs in = make_inputs(gpu, s);
    webgpu::Texture depth = target_texture(gpu, WGPUTextureFormat_Depth32Float, "test::depth");
    webgpu::Texture result = target_texture(gpu, WGPUTextureFormat_RGBA8Unorm, "test::result");
    webgpu::TextureView depth_view = webgpu::create_default_view(depth),
                        result_view = webgpu::create_default_view(result);
    // Binding 3 is absent on purpose: WebGPU does not need binding numbers to be contiguous.
    webgpu::BindGroup textures =
        group(gpu, r.forward.texture_layout,
              {bind_view(0, in.color_view), bind_view(1, in.material_view), bind_sampler(2, r.forward.linear_sampler),
               bind_view(4, r.ibl.brdf_lut_view), bind_sampler(5, r.ibl.brdf_lut_sampler)});
    webgpu::BindGroup normal_group;
    if (s.normal_map)
      normal_group = group(gpu, r.forward.normal_map_layout,
                           {bind_view(0, in.normal_map_view), bind_sampler(1, r.forward.normal_map_sampler)});
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "test::forward");
    {
      WGPURenderPassColorAttachment a = colour_attachment(result_view);
      WGPURenderPassDepthStencilAttachment d = depth_attachment(depth_view, true);
      WGPURenderPassDescriptor pd{};
      pd.colorAttachmentCount = 1;
      pd.colorAttachments = &a;
      pd.depthStencilAttachment = &d;
      webgpu::RenderPassEncoder pass(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pd));
      wgpu().RenderPassEncoderSetPipeline(pass.get(), s.normal_map ? r.forward.normal_map_pipeline.get()
                                                                   : r.forward.pipeline.get());
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 0, in.frame_group.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 1, textures.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetBindGroup(pass.get(), 2, in.env_group.get(), 0, nullptr);
      // The normal map is group 3 here but group 1 in the deferred geometry pass, because the
      // textures and the environment already take 1 and 2.
      if (s.normal_map) wgpu().RenderPassEncoderSetBindGroup(pass.get(), 3, normal_group.get(), 0, nullptr);
      wgpu().RenderPassEncoderSetVertexBuffer(pass.get(), 0, in.vertices.get(), 0, WGPU_WHOLE_SIZE);
      wgpu().RenderPassEncoderDraw(pass.get(), 6, 1, 0, 0);
      wgpu().RenderPassEncoderEnd(pass.get());
    }
    webgpu::submit(gpu.queue(), encoder);
    out = read_target(gpu, result);
  });
  EXPECT_FALSE(error) << *error;
  return out;
}

// Rows are stored top first with four bytes a pixel and no padding: (2, 3) starts at byte (3 * 8 +
// 2) * 4 = 104. The coordinates are not checked.
std::array<double, 4> at(const Pixels& p, std::uint32_t x, std::uint32_t y) {
  const std::size_t k = (std::size_t(y) * kSize + x) * 4;
  return {p[k] / 255.0, p[k + 1] / 255.0, p[k + 2] / 255.0, p[k + 3] / 255.0};
}

// Clamps the expected value because the target stores only 0..1. The tolerance of 1.6 codes covers
// the half code lost in 8-bit rounding and about one more for shader precision.
void expect_pixel(const Pixels& p, std::uint32_t x, std::uint32_t y, std::array<double, 4> want,
                  const char* what) {
  const auto got = at(p, x, y);
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(got[c], std::clamp(want[c], 0.0, 1.0), 1.6 / 255) << what << " pixel " << x << "," << y << " channel " << c;
}

// The forward pixel: shaded, premultiplied, over transparent black.
std::array<double, 4> forward_cpu(const Scene& s, std::uint32_t x, std::uint32_t y) {
  // The alpha must not be 0, since the straight colour is found by dividing by it.
  const double a = s.color[3];
  const D3 base{s.color[0] / a, s.color[1] / a, s.color[2] / a};
  const D3 c = shade_cpu(s, shading_normal(s), pixel_position(x, y), base) * a;
  return {c.x, c.y, c.z, a};
}

// The resolved pixel: colour through the 16-bit target, laid over the opaque background.
std::array<double, 4> deferred_cpu(const Scene& s, std::uint32_t x, std::uint32_t y) {
  // Cuts off instead of rounding: 0.48 * 65535 = 31456.8 is kept as 31456.
  auto q16 = [](double v) { return std::floor(v * 65535) / 65535; };
  const double a = q16(s.color[3]);
  const D3 base{q16(s.color[0]) / a, q16(s.color[1]) / a, q16(s.color[2]) / a};
  const D3 c = shade_cpu(s, shading_normal(s), pixel_position(x, y), base) * a;
  const D3 bg = background_cpu(s);
  // Source-over with a premultiplied source, so c is added without another factor of a. The alpha
  // is 1 because the background is opaque.
  return {bg.x * (1 - a) + c.x, bg.y * (1 - a) + c.y, bg.z * (1 - a) + c.z, 1.0};
}

TEST(SurfaceShading, DeferredAndForwardMatchTheCpuInFlatAndSimpleLight) {
  ORVEL_REQUIRE_GPU(gpu);
  for (std::uint32_t mode : {0u, 1u}) {
    for (std::uint32_t anchor : {0u, 1u}) {
      // Flat shading returns before the light is computed, so a second anchor would repeat the
      // same picture. Three combinations remain.
      if (mode == 0 && anchor == 1) continue;
      Scene s = default_scene();
      s.frame.viewport.shading_mode = mode;
      s.frame.viewport.light_anchor = anchor;
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " anchor " << anchor);
      const Pixels deferred = render_deferred(gpu, s);
      const Pixels forward = render_forward(gpu, s);
      for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
          expect_pixel(deferred, x, y, deferred_cpu(s, x, y), "deferred");
          expect_pixel(forward, x, y, forward_cpu(s, x, y), "forward");
        }
        // The forward pass draws nothing here, while the same pixels in the deferred result hold
        // the background and are tested separately.
        expect_pixel(forward, 7, y, {0, 0, 0, 0}, "forward, empty");
      }
    }
  }
}

TEST(SurfaceShading, NormalMapVariantsShadeWithTheMappedNormal) {
  ORVEL_REQUIRE_GPU(gpu);
  Scene s = default_scene();
  s.frame.viewport.shading_mode = 1;
  s.frame.viewport.light_anchor = 1;
  // Far from (0.5, 0.5, 1), the texel that would leave the vertex normal unchanged.
  s.normal_map = Rgba{0.8f, 0.3f, 0.7f, 1.0f};
  const Pixels deferred = render_deferred(gpu, s);
  const Pixels forward = render_forward(gpu, s);
  for (std::uint32_t y = 0; y < kSize; y += 2) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      expect_pixel(deferred, x, y, deferred_cpu(s, x, y), "deferred");
      expect_pixel(forward, x, y, forward_cpu(s, x, y), "forward");
    }
  }
  // The mapped normal changes the light: the plain pipelines would not match.
  Scene plain = s;
  plain.normal_map.reset();
  // Compares two CPU results. The gap must exceed 10 codes, over six times the tolerance, so a GPU
  // path that ignored the map could not have passed the loop above.
  EXPECT_GT(std::fabs(forward_cpu(s, 2, 2)[0] - forward_cpu(plain, 2, 2)[0]), 10.0 / 255);
}

TEST(SurfaceShading, EmptyPixelsShowTheBackgroundOfEachMode) {
  ORVEL_REQUIRE_GPU(gpu);
  // Modes 0 and 3 both fall to the theme colour in background_cpu; 3 checks a value past the named
  // cases.
  for (std::uint32_t mode : {0u, 1u, 2u, 3u}) {
    Scene s = default_scene();
    s.frame.viewport.background_mode = mode;
    const Pixels p = render_deferred(gpu, s);
    const D3 bg = background_cpu(s);
    SCOPED_TRACE(::testing::Message() << "background mode " << mode);
    for (std::uint32_t y = 0; y < kSize; ++y)
      for (std::uint32_t x = 6; x < kSize; ++x) expect_pixel(p, x, y, {bg.x, bg.y, bg.z, 1.0}, "background");
  }
  // The environment passes the tone curve and the sRGB encoding; the user colour does not.
  Scene s = default_scene();
  s.frame.viewport.background_mode = 2;
  const D3 env = background_cpu(s);
  // Checks the reference itself: red enters as 0.5 * 0.75 = 0.375 and leaves at about 0.75, while
  // blue enters as 1.5 and leaves below 1 instead of being cut off.
  EXPECT_GT(env.x, 0.5);
  EXPECT_LT(env.z, 1.0);
}

TEST(SurfaceShading, ForwardDiscardsBelowOneStep) {
  ORVEL_REQUIRE_GPU(gpu);
  Scene s = default_scene();
  // An alpha of 0.003 is below 1 / 255 = 0.0039. The whole row is checked, so covered and empty
  // columns must look the same.
  s.color = {0.001f, 0.001f, 0.001f, 0.003f};  // below 1/255
  Pixels p = render_forward(gpu, s);
  for (std::uint32_t x = 0; x < kSize; ++x) expect_pixel(p, x, 3, {0, 0, 0, 0}, "discarded");
  // Just above the step the fragment is drawn (flat: the base colour, premultiplied).
  s.color = {0.005f, 0.0f, 0.0f, 0.005f};
  p = render_forward(gpu, s);
  EXPECT_EQ(at(p, 2, 3)[0], 1.0 / 255);
  EXPECT_EQ(at(p, 2, 3)[3], 1.0 / 255);
}

// Metallic surfaces reflect the prefiltered environment; its level follows the roughness,
// which is raised to 0.04: roughness 0 reads a mix of levels 0 and 1, like 0.04 does.
TEST(SurfaceShading, RoughnessBelowTheFloorShadesAsTheFloor) {
  ORVEL_REQUIRE_GPU(gpu);
  Scene s = default_scene();
  // shade_cpu has no reference for this mode, so the test compares GPU renders with each other.
  s.frame.viewport.shading_mode = 2;
  s.color = {0.9f, 0.9f, 0.9f, 1.0f};
  s.prefiltered_level0 = {0.1f, 0.1f, 0.1f, 1.0f};
  // Twenty times brighter than level 0, so a shift towards coarser levels shows up as a brighter
  // pixel.
  s.prefiltered_coarser = {2.0f, 2.0f, 2.0f, 1.0f};
  // Works on a copy of the scene, so the three renders differ in material roughness alone; mask
  // and metalness are both 1.
  auto with_roughness = [&](float r, bool deferred) {
    Scene t = s;
    t.material = {1.0f, r, 1.0f, 1.0f};
    return deferred ? render_deferred(gpu, t) : render_forward(gpu, t);
  };
  for (bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "forward");
    const Pixels zero = with_roughness(0.0f, deferred);
    const Pixels floor = with_roughness(0.04f, deferred);
    const Pixels rough = with_roughness(0.3f, deferred);
    for (std::uint32_t y = 0; y < kSize; y += 3) {
      for (std::uint32_t x = 0; x < 6; x += 2) {
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(at(zero, x, y)[c], at(floor, x, y)[c], 1.5 / 255) << x << "," << y;
          // Guards the check above: if roughness had no effect at all, zero and floor would match
          // for the wrong reason.
          EXPECT_GT(at(rough, x, y)[c], at(zero, x, y)[c] + 10.0 / 255) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvel
