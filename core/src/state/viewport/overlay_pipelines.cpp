/*
 * Builds the render pipelines of the viewport overlays and several of the bind group layouts they
 * share with the code that creates bind groups. For one kind, create_overlay_pipeline takes the
 * label, entry points and vertex input from info, the groups from group_layouts and the WGSL from
 * shaders::viewport_overlay, then assembles a pipeline for the requested target format. These
 * sources must agree, because the group order chosen here is also the order in which the painting
 * code binds. Nothing is cached at this level, so a caller that needs a pipeline repeatedly has to
 * keep it.
 */
#include "core/state/viewport/overlay_pipelines.h"

#include <string>
#include <vector>

#include "core/state/viewport/surface_gpu_buffers.h"
#include "core/state/viewport/viewport_layouts.h"
#include "webgpu/premultiplied_pipeline.h"
#include "webgpu/texture_layout.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

using webgpu::wgpu;

// Visible to both stages, so the vertex and fragment entry points can read the same block through
// one binding.
WGPUBindGroupLayoutEntry uniform_entry(std::uint32_t binding) {
  return webgpu::buffer_layout_entry(binding, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
                                     WGPUBufferBindingType_Uniform);
}

struct KindInfo {
  const char* label;
  const char* vs;
  const char* fs;
  int vertex_input;  // 0 none, 1 surface vertex, 2 reference image vertex
};

// The entry point names have to match functions in the WGSL text of the same kind, or pipeline
// creation fails validation. vertex_input later picks the topology as well as the buffer layout.
KindInfo info(ViewportOverlay kind) {
  switch (kind) {
    case ViewportOverlay::Uv2dGrid:
      return {"render::renderer::uv2d_grid::pipeline", "vs_uv2d_grid", "fs_uv2d_grid", 0};
    case ViewportOverlay::Uv2dSolid:
      return {"render::renderer::uv2d_solid::pipeline", "vs_uv2d_solid", "fs_uv2d_solid", 1};
    case ViewportOverlay::Uv2dSolidSymmetry:
      return {"render::renderer::uv2d_solid_symmetry::pipeline", "vs_uv2d_solid_symmetry",
              "fs_uv2d_solid_symmetry", 1};
    case ViewportOverlay::Uv2dWireframe:
      return {"render::renderer::uv2d_wireframe::pipeline", "vs_uv2d_wireframe",
              "fs_uv2d_wireframe", 0};
    // Shares its entry points with Uv2dWireframe; the two differ in group 1, which has the padding
    // layout here and the wire layout there.
    case ViewportOverlay::Uv2dWireframePadding:
      return {"render::renderer::uv2d_wireframe::padding_pipeline", "vs_uv2d_wireframe",
              "fs_uv2d_wireframe", 0};
    case ViewportOverlay::Surface3dWireframe:
      return {"render::renderer::surface3d_wireframe::pipeline", "vs_surface3d_wireframe",
              "fs_surface3d_wireframe", 0};
    case ViewportOverlay::Surface3dSolid:
      return {"render::renderer::surface3d_solid::pipeline", "vs_surface3d_solid",
              "fs_surface3d_solid", 1};
    case ViewportOverlay::ReferenceImage:
      return {"render::renderer::reference_image::pipeline", "vs_reference_image",
              "fs_reference_image", 2};
    case ViewportOverlay::ReferenceBackground:
      return {"render::renderer::reference_background::pipeline", "vs_reference_background",
              "fs_reference_background", 0};
  }
  return {};
}

// The groups of each kind, in group order.
std::vector<webgpu::BindGroupLayout> group_layouts(const webgpu::Device& device,
                                                   ViewportOverlay kind) {
  // Group 0 is the frame data for every kind, which lets a painter bind it once and keep it across
  // pipeline changes. Each push_back takes the next group number, so swapping two lines moves
  // bindings to other groups.
  std::vector<webgpu::BindGroupLayout> g{create_frame_data_layout(device)};
  switch (kind) {
    case ViewportOverlay::Uv2dGrid:
      g.push_back(create_custom_draw_layout(device));
      g.push_back(create_grid_layout(device));
      break;
    case ViewportOverlay::Uv2dSolid:
    case ViewportOverlay::Uv2dSolidSymmetry:
      g.push_back(create_custom_draw_layout(device));
      g.push_back(create_surface_data_layout(device));
      break;
    case ViewportOverlay::Uv2dWireframe:
      g.push_back(create_wire_layout(device));
      g.push_back(create_custom_draw_layout(device));
      g.push_back(create_surface_data_layout(device));
      break;
    case ViewportOverlay::Uv2dWireframePadding:
      g.push_back(create_padding_layout(device));
      g.push_back(create_custom_draw_layout(device));
      g.push_back(create_surface_data_layout(device));
      break;
    // With the frame data this makes four groups, WebGPU's default limit for a pipeline layout, so
    // a fifth would need a raised device limit.
    case ViewportOverlay::Surface3dWireframe:
      g.push_back(create_scene_depth_layout(device));
      g.push_back(create_wire_layout(device));
      g.push_back(create_custom_draw_layout(device));
      break;
    case ViewportOverlay::Surface3dSolid:
      g.push_back(create_scene_depth_layout(device));
      g.push_back(create_custom_draw_layout(device));
      g.push_back(create_surface_data_layout(device));
      break;
    case ViewportOverlay::ReferenceImage:
      g.push_back(create_reference_texture_layout(device));
      g.push_back(create_custom_draw_layout(device));
      break;
    case ViewportOverlay::ReferenceBackground:
      g.push_back(create_custom_draw_layout(device));
      break;
  }
  return g;
}

}  // namespace

// Repeated calls give layouts with equal entries, which WebGPU treats as compatible, so a bind
// group made from one fits a pipeline made from another.
webgpu::BindGroupLayout create_frame_data_layout(const webgpu::Device& device) {
  return webgpu::create_bind_group_layout(device, "state::viewport::frame_data_bind_group_layout", {uniform_entry(0)});
}

webgpu::BindGroupLayout create_custom_draw_layout(const webgpu::Device& device) {
  return webgpu::create_bind_group_layout(device, "render::renderer::custom_draw_bind_group_layout", {uniform_entry(0)});
}

webgpu::BindGroupLayout create_grid_layout(const webgpu::Device& device) {
  return webgpu::create_bind_group_layout(device, "render::renderer::uv2d_grid::bind_group_layout", {uniform_entry(0)});
}

// The depth is bound as an unfilterable float texture with no sampler, so a shader loads single
// texels from it and cannot filter between them.
webgpu::BindGroupLayout create_scene_depth_layout(const webgpu::Device& device) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = 0;
  e.visibility = WGPUShaderStage_Fragment;
  e.texture.sampleType = WGPUTextureSampleType_UnfilterableFloat;
  e.texture.viewDimension = WGPUTextureViewDimension_2D;
  return webgpu::create_bind_group_layout(device, "state::viewport::framebuffer::depth_bind_group_layout", {e});
}

webgpu::BindGroupLayout create_reference_texture_layout(const webgpu::Device& device) {
  return webgpu::create_texture_sampler_layout(device, "render::renderer::reference_image::bind_group_layout");
}

webgpu::RenderPipeline create_overlay_pipeline(const webgpu::Device& device, ViewportOverlay kind,
                                               WGPUTextureFormat format) {
  const KindInfo k = info(kind);
  const std::vector<webgpu::BindGroupLayout> groups = group_layouts(device, kind);
  std::vector<WGPUBindGroupLayout> raw;
  // These raw handles are borrowed from groups, which has to outlive the layout creation below.
  for (const auto& g : groups) raw.push_back(g.get());
  const webgpu::PipelineLayout layout = webgpu::create_pipeline_layout(device, {}, raw);
  const std::string text = shaders::viewport_overlay(kind);
  webgpu::ShaderModule module = webgpu::create_wgsl_module(device, k.label, text);

  // Two pairs of floats, at byte offsets 0 and 8 for shader locations 0 and 1, which gives the
  // 16-byte stride set below.
  const WGPUVertexAttribute reference_attributes[] = {
      {nullptr, WGPUVertexFormat_Float32x2, 0, 0}, {nullptr, WGPUVertexFormat_Float32x2, 8, 1}};
  WGPUVertexBufferLayout buffer{};
  buffer.stepMode = WGPUVertexStepMode_Vertex;
  if (k.vertex_input == 1) {
    buffer = mesh_vertex_buffer_layout();
  } else if (k.vertex_input == 2) {
    buffer.arrayStride = 16;
    buffer.attributeCount = 2;
    buffer.attributes = reference_attributes;
  }

  // The descriptors hold pointers to blend, target, fragment and buffer, so these locals must live
  // until the create call returns.
  const WGPUBlendState blend = webgpu::premultiplied_blend();
  WGPUColorTargetState target{};
  target.format = format;
  target.blend = &blend;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module.get();
  fragment.entryPoint = webgpu::string_view(k.fs);
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor d{};
  d.label = webgpu::string_view(k.label);
  d.layout = layout.get();
  d.vertex.module = module.get();
  d.vertex.entryPoint = webgpu::string_view(k.vs);
  // Kinds without vertex input get no buffer slot; their vertex shader has to work from built-in
  // values such as the vertex index and from bound data.
  if (k.vertex_input != 0) {
    d.vertex.bufferCount = 1;
    d.vertex.buffers = &buffer;
  }
  // The reference quad's four vertices form a strip.
  d.primitive.topology = k.vertex_input == 2 ? WGPUPrimitiveTopology_TriangleStrip : WGPUPrimitiveTopology_TriangleList;
  d.primitive.frontFace = WGPUFrontFace_CCW;
  d.primitive.cullMode = WGPUCullMode_None;
  // Single-sampled and without a depth-stencil state, so the pass must have one sample per pixel
  // and no depth attachment. The 3D kinds receive the scene depth as a texture instead.
  d.multisample.count = 1;
  d.multisample.mask = 0xFFFFFFFF;
  d.fragment = &fragment;
  return webgpu::RenderPipeline(wgpu().DeviceCreateRenderPipeline(device.get(), &d));
}

}  // namespace orvel
