/*
 * Records one panel's scene into a command encoder. encode_scene_passes borrows the panel's state,
 * sums it up as ScenePanelFacts, and compares a byte key of the picture's inputs with the previous
 * key to choose between a whole redraw and a few rectangles. record_scene_passes then decides on
 * the passes from those facts and calls WebGpuSceneRecorder, which turns its requests into WebGPU
 * calls and makes renderer parts and bind groups as they are asked for. The recorder works through
 * plain pointers and references, so the locks and borrows behind them stay in the locals of
 * encode_scene_passes until recording is done.
 */
#include "core/state/viewport/scene_encoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "base/fatal.h"
#include "core/state/editor_state.h"
#include "core/state/viewport/ppll_buffers.h"
#include "core/state/viewport/viewport_framebuffer.h"
#include "core/state/viewport/viewport_renderer.h"
#include "core/state/viewport/viewport_webgpu.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

// Totals over all panels, updated with relaxed order because no other data depends on them.
// whole_redraws rises when the picture key does not match, even if no pass follows; drawings rises
// when an encode began at least one pass.
std::atomic<std::uint64_t> whole_redraws{0};
std::atomic<std::uint64_t> drawings{0};

using webgpu::bind_buffer;
using webgpu::bind_sampler;
using webgpu::bind_view;
using webgpu::wgpu;
using BuffersLock = RwLock<std::unique_ptr<model::MeshSurfaceGpuBuffers>>;
using NormalMapLock = RwLock<std::unique_ptr<model::NormalMapGpuTexture>>;
using DisplayCell = BorrowCell<std::unique_ptr<model::TextureSetPreviewGpu>>;

// A surface as the passes draw it, its locks held until the passes are recorded.
struct HeldSurface {
  // The raw pointers below lead into what these guards lock, so they are good for as long as the
  // guards live. A default-built value, with null buffers, fills the slot of a hidden surface.
  std::optional<BuffersLock::ReadGuard> buffers_guard;
  std::optional<NormalMapLock::ReadGuard> normal_map_guard;
  const model::MeshSurfaceGpuBuffers* buffers = nullptr;
  const GpuNormalMapTexture* normal_map = nullptr;
  std::optional<std::size_t> texture_set;
};

// The material pass samples preview, the forward and collect passes sample display. display_ref is
// filled just for sets in GpuForward mode and has to outlive the display pointer taken through it.
// preview has no guard, so the runtime must keep that texture in place while passes are recorded.
struct HeldTextureSet {
  const GpuTextureSetTextures* preview = nullptr;
  std::optional<DisplayCell::Ref> display_ref;
  const GpuTextureSetTextures* display = nullptr;
  bool nearest = true;
};

// Takes the read locks a surface needs for drawing and reports in facts what was found. It may
// return early with null buffers, and facts.has_buffers then stays unset, but the texture set
// index is reported either way.
HeldSurface hold_surface(const model::MeshSurface& record, model::SurfaceRuntime& runtime, const GpuResources& gpu,
                         SceneSurfaceFacts& facts) {
  HeldSurface held;
  if (record.texture_set_idx) held.texture_set = static_cast<std::size_t>(*record.texture_set_idx);
  facts.texture_set = held.texture_set;
  auto buffers = runtime.gpu_buffers->read();
  if (!buffers || !**buffers) return held;  // poisoned or not built yet: left out
  held.buffers_guard.emplace(std::move(*buffers));
  held.buffers = held.buffers_guard->operator*().get();
  facts.has_buffers = true;
  facts.triangle_count = static_cast<std::uint32_t>(held.buffers->triangle_count);
  // The texture is created before the read lock on its slot is taken, since the creating call
  // receives the runtime that owns the slot and could block on a lock held here. A texture of
  // another implementation casts to null and counts as no normal map.
  if (record.normal_map) {
    create_normal_map_texture(*record.normal_map, runtime, gpu);
    auto map = runtime.normal_map_gpu->read();
    if (map && **map) {
      held.normal_map_guard.emplace(std::move(*map));
      held.normal_map = dynamic_cast<const GpuNormalMapTexture*>(held.normal_map_guard->operator*().get());
      facts.has_normal_map = held.normal_map != nullptr;
    }
  }
  return held;
}

// A black environment for the lit pipelines' group 2 while the panel has none.
struct EnvironmentStandIn {
  webgpu::Texture cube;
  webgpu::TextureView view;
  webgpu::Buffer irradiance;
  webgpu::Sampler sampler;
  webgpu::BindGroup bind_group;
};

EnvironmentStandIn make_environment_stand_in(const webgpu::Device& device) {
  EnvironmentStandIn s;
  // A 2D texture with six layers could be viewed as an array or as a cube. Devices in
  // compatibility mode need that choice when the texture is created, so it is chained to the
  // descriptor, and this struct must live until the create call.
  WGPUTextureBindingViewDimensionDescriptor dimension{};
  dimension.chain.sType = WGPUSType_TextureBindingViewDimensionDescriptor;
  dimension.textureBindingViewDimension = WGPUTextureViewDimension_Cube;
  WGPUTextureDescriptor td{};
  td.nextInChain = &dimension.chain;
  td.label = webgpu::string_view("render::passes::environment_stand_in");
  td.usage = WGPUTextureUsage_TextureBinding;
  td.dimension = WGPUTextureDimension_2D;
  // One texel per cube face. Nothing is written to it: WebGPU textures read as zero until written,
  // which gives the black environment.
  td.size = {1, 1, 6};
  td.format = WGPUTextureFormat_RGBA16Float;
  td.mipLevelCount = 1;
  td.sampleCount = 1;
  s.cube = webgpu::Texture(wgpu().DeviceCreateTexture(device.get(), &td));
  WGPUTextureViewDescriptor vd{};
  vd.format = WGPUTextureFormat_RGBA16Float;
  vd.dimension = WGPUTextureViewDimension_Cube;
  vd.mipLevelCount = 1;
  vd.arrayLayerCount = 6;
  vd.aspect = WGPUTextureAspect_All;
  s.view = webgpu::TextureView(wgpu().TextureCreateView(s.cube.get(), &vd));
  // A new buffer reads as zeros: no irradiance.
  s.irradiance = webgpu::create_buffer(device, "render::passes::environment_stand_in_irradiance",
                                       WGPUBufferUsage_Uniform, kIrradianceFloats * sizeof(float));
  WGPUSamplerDescriptor sd{};
  sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
  sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
  sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  sd.lodMaxClamp = 32.0f;
  sd.maxAnisotropy = 1;
  s.sampler = webgpu::Sampler(wgpu().DeviceCreateSampler(device.get(), &sd));
  // The same black cube fills bindings 0 and 2. The layout is made anew here, which works because
  // WebGPU accepts a bind group whose layout is equivalent to the pipeline's, not just the same
  // object.
  s.bind_group = webgpu::create_bind_group(
      device, create_environment_layout(device),
      {bind_view(0, s.view), bind_buffer(1, s.irradiance), bind_view(2, s.view), bind_sampler(3, s.sampler)},
      "render::passes::environment_stand_in_bind_group");
  return s;
}

// With a clear colour the attachment starts from that colour; with nullopt it loads what earlier
// passes left. The depth slice has to be undefined for a view that is not 3D.
WGPURenderPassColorAttachment colour_attachment(const webgpu::TextureView& view, std::optional<WGPUColor> clear) {
  WGPURenderPassColorAttachment a{};
  a.view = view.get();
  a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  a.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
  a.storeOp = WGPUStoreOp_Store;
  if (clear) a.clearValue = *clear;
  return a;
}

// Borrowed pointers, null where the panel lacks the object. The recorder follows them without a
// check, so the has_ flags in ScenePanelFacts must agree with them for record_scene_passes to
// leave out passes that cannot run.
struct PanelTargets {
  const ViewportFrameData* frame = nullptr;
  const ViewportFramebuffer* framebuffer = nullptr;
  const GpuViewportGbuffer* gbuffer = nullptr;
  const PpllBuffers* lists = nullptr;
  const EnvironmentGpuResources* environment = nullptr;
};

// Between begin_pass and end_pass the calls go to the one open pass encoder, and pass_ decides
// which layouts the bind groups are made for. The constructor arguments are kept by reference and
// must outlive the recorder.
class WebGpuSceneRecorder final : public ScenePassRecorder {
 public:
  WebGpuSceneRecorder(ViewportRenderer& renderer, const webgpu::Device& device,
                      const webgpu::CommandEncoder& encoder, const PanelTargets& targets,
                      const std::vector<HeldSurface>& surfaces, const HeldSurface& placeholder,
                      const std::vector<HeldTextureSet>& texture_sets)
      : r_(renderer),
        device_(device),
        encoder_(encoder),
        t_(targets),
        surfaces_(surfaces),
        placeholder_(placeholder),
        sets_(texture_sets) {}

  // Depth is loaded and stored unless a case below changes that. keep matters to the Resolve pass
  // alone: a clear covers the whole attachment whatever the scissor is, so redrawing a few
  // rectangles has to load the old picture, while a whole redraw starts from light grey.
  void begin_pass(ScenePass pass, bool keep) override {
    pass_ = pass;
    ++passes_begun;
    std::vector<WGPURenderPassColorAttachment> colours;
    WGPURenderPassDepthStencilAttachment depth{};
    depth.view = t_.framebuffer->depth_view.get();
    depth.depthLoadOp = WGPULoadOp_Load;
    depth.depthStoreOp = WGPUStoreOp_Store;
    bool with_depth = true;
    const WGPUColor cleared_material{0, 0, 0, 1};
    switch (pass) {
      case ScenePass::Gbuffer:
        colours.push_back(colour_attachment(t_.gbuffer->normal_view, WGPUColor{0, 0, 0, 0}));
        depth.depthLoadOp = WGPULoadOp_Clear;
        depth.depthClearValue = 0.0f;  // reversed depth: the far plane
        break;
      case ScenePass::Material:
        // The order of the pushes sets the shader's output locations: 0 is colour and alpha, 1 is
        // metal, roughness and bump.
        colours.push_back(colour_attachment(t_.gbuffer->color_alpha_view, cleared_material));
        colours.push_back(colour_attachment(t_.gbuffer->metal_roughness_bump_view, cleared_material));
        break;
      case ScenePass::Resolve:
        colours.push_back(colour_attachment(t_.framebuffer->color_view,
                                            keep ? std::nullopt : std::optional(WGPUColor{0.8, 0.8, 0.8, 1.0})));
        // Without a depth attachment, the pass accepts just pipelines that have no depth state.
        with_depth = false;
        break;
      case ScenePass::Forward:
      case ScenePass::PpllResolve:
        colours.push_back(colour_attachment(t_.framebuffer->color_view, std::nullopt));
        break;
      case ScenePass::PpllCollect:
        // Read-only: the collect shader reads the same depth to hide what lies behind it.
        depth.depthLoadOp = WGPULoadOp_Undefined;
        // WebGPU requires both depth operations to be undefined when the aspect is read-only. The
        // pass has no colour attachment either; its results go to the linked-list storage buffers.
        depth.depthStoreOp = WGPUStoreOp_Undefined;
        depth.depthReadOnly = true;
        break;
    }
    // Filled after the switch because a push_back may move the array that colorAttachments points
    // to.
    WGPURenderPassDescriptor d{};
    d.label = webgpu::string_view(scene_pass_label(pass));
    d.colorAttachmentCount = colours.size();
    d.colorAttachments = colours.data();
    d.depthStencilAttachment = with_depth ? &depth : nullptr;
    pass_encoder_ = webgpu::RenderPassEncoder(wgpu().CommandEncoderBeginRenderPass(encoder_.get(), &d));
  }

  // WebGPU rejects a scissor that reaches outside the attachment; scene_rects has already clipped
  // the changed rectangles to the panel's render size.
  void set_scissor(const SceneRect& rect) override {
    wgpu().RenderPassEncoderSetScissorRect(pass_encoder_.get(), rect.x, rect.y, rect.width, rect.height);
  }

  void set_pipeline(ScenePipeline pipeline) override {
    wgpu().RenderPassEncoderSetPipeline(pass_encoder_.get(), pipeline_of(pipeline).get());
  }

  // The group is looked up first, which may build a renderer part or a new bind group. The surface
  // index counts for normal map, material and display bindings and is ignored for the others.
  void set_bind_group(std::uint32_t group, SceneBinding binding, std::size_t surface) override {
    const WGPUBindGroup g = bind_group_of(binding, surface);
    wgpu().RenderPassEncoderSetBindGroup(pass_encoder_.get(), group, g, 0, nullptr);
  }

  // Follows buffers without a check, so the surface must be one whose facts report has_buffers.
  void set_vertex_buffer(std::size_t surface) override {
    const webgpu::Buffer& b = held(surface).buffers->vertex_buffer.buffer;
    wgpu().RenderPassEncoderSetVertexBuffer(pass_encoder_.get(), 0, b.get(), 0, WGPU_WHOLE_SIZE);
  }

  void draw(std::uint32_t vertex_count) override {
    wgpu().RenderPassEncoderDraw(pass_encoder_.get(), vertex_count, 1, 0, 0);
  }

  // An ended pass encoder accepts no more commands, so its handle is dropped at once.
  void end_pass() override {
    wgpu().RenderPassEncoderEnd(pass_encoder_.get());
    pass_encoder_ = webgpu::RenderPassEncoder();
  }

  // Records on the command encoder itself, which is locked while a pass is open, so call it
  // between passes and with linked lists present.
  void reset_ppll_buffers() override { orvel::reset_ppll_buffers(*t_.lists, encoder_); }

  // Still zero after recording when the facts allowed no pass; encode_scene_passes then leaves the
  // drawing count alone.
  std::uint32_t passes_begun = 0;

 private:
  // kPlaceholderSurface is a marker, not an index: it selects the UV panel's canvas plane. Other
  // values index surfaces_ directly, so they must match the positions in facts.surfaces.
  const HeldSurface& held(std::size_t surface) const {
    return surface == kPlaceholderSurface ? placeholder_ : surfaces_[surface];
  }
  // Neither the optional nor the index is checked: the surface must have a texture set that lies
  // within sets_. A surface with texture set 1 gets sets_[1], whatever its own index is.
  const HeldTextureSet& set_of(std::size_t surface) const { return sets_[*held(surface).texture_set]; }

  // A part the renderer was made without is made when a pass first asks for it.
  void need(RendererPart part) { make_renderer_part(r_, device_, part); }
  // Surface shading happens in two passes with their own layouts and samplers: the collect pass
  // uses those of the linked lists, and other callers use the forward ones.
  void need_lit_part() { need(pass_ == ScenePass::PpllCollect ? RendererPart::LinkedLists : RendererPart::Forward); }

  // Where need is called, it has to come before the field is read, as linked_lists is dereferenced
  // straight after it. The G-buffer geometry and resolve pipelines are read without it, so the
  // renderer must already have them. The reference returned points into the renderer.
  const webgpu::RenderPipeline& pipeline_of(ScenePipeline p) {
    switch (p) {
      case ScenePipeline::GbufferGeometry:
        return r_.gbuffer_geometry.pipeline;
      case ScenePipeline::GbufferGeometryNormalMap:
        return r_.gbuffer_geometry.normal_map_pipeline;
      case ScenePipeline::GbufferMaterial:
        need(RendererPart::MaterialPass);
        return r_.gbuffer_material.pipeline;
      case ScenePipeline::Resolve:
        return r_.resolve.pipeline;
      case ScenePipeline::Forward:
        need(RendererPart::Forward);
        return r_.forward.pipeline;
      case ScenePipeline::ForwardNormalMap:
        need(RendererPart::Forward);
        return r_.forward.normal_map_pipeline;
      case ScenePipeline::PpllCollect:
        need(RendererPart::LinkedLists);
        return r_.linked_lists->collect_pipeline;
      case ScenePipeline::PpllCollectNormalMap:
        need(RendererPart::LinkedLists);
        return r_.linked_lists->collect_normal_map_pipeline;
      case ScenePipeline::PpllResolve:
        need(RendererPart::LinkedLists);
        return r_.linked_lists->resolve_pipeline;
    }
    fatal("unknown scene pipeline");
  }

  // Made for this call; kept until the recorder goes, after the passes that use them.
  WGPUBindGroup keep(webgpu::BindGroup g) {
    // made_ may relocate its wrappers as it grows, but the returned value is the GPU object's own
    // handle, so handles given out earlier stay valid.
    made_.push_back(std::move(g));
    return made_.back().get();
  }

  // Long-lived groups come ready from the frame, environment, framebuffer and linked lists. Groups
  // that depend on a surface's textures or on the G-buffer are built per call and held in made_.
  WGPUBindGroup bind_group_of(SceneBinding binding, std::size_t surface) {
    switch (binding) {
      case SceneBinding::FrameData:
        return t_.frame->frame_bind_group.get();
      case SceneBinding::Environment:
        return t_.environment->bind_group.get();
      case SceneBinding::EnvironmentStandIn:
        // Built at the first request and then shared by the remaining passes of this recorder.
        if (!stand_in_) stand_in_ = make_environment_stand_in(device_);
        return stand_in_->bind_group.get();
      case SceneBinding::NormalMap:
        return normal_map_group(held(surface));
      case SceneBinding::MaterialTextures: {
        need(RendererPart::MaterialPass);
        const GpuTextureSetTextures& t = *set_of(surface).preview;
        return keep(webgpu::create_bind_group(
            device_, r_.gbuffer_material.texture_layout,
            {bind_view(0, t.color_view), bind_view(1, t.material_view), bind_sampler(2, r_.gbuffer_material.sampler)},
            "render::renderer::gbuffer_material::texture_bind_group"));
      }
      case SceneBinding::DisplayTextures:
        return display_group(set_of(surface));
      case SceneBinding::GbufferTextures:
        return gbuffer_group();
      case SceneBinding::FramebufferDepth:
        return t_.framebuffer->depth_bind_group.get();
      case SceneBinding::Ppll:
        return t_.lists->bind_group.get();
      case SceneBinding::PpllResolve:
        return t_.lists->resolve_bind_group.get();
    }
    fatal("unknown scene binding");
  }

  // One normal map needs a different bind group per pass, since each pipeline has its own layout.
  // In the collect pass the group also carries the list buffers, at bindings 2 to 5 after the view
  // and sampler, so t_.lists must be set. The surface must have a normal map. The lit part is made
  // first because its layout and sampler are read below.
  WGPUBindGroup normal_map_group(const HeldSurface& s) {
    const webgpu::TextureView& view = s.normal_map->view;
    if (pass_ != ScenePass::Gbuffer) need_lit_part();
    if (pass_ == ScenePass::Gbuffer)
      return keep(webgpu::create_bind_group(device_, r_.gbuffer_geometry.normal_map_layout,
                                            {bind_view(0, view), bind_sampler(1, r_.gbuffer_geometry.normal_map_sampler)},
                                            "render::renderer::gbuffer_geometry::normal_map_bind_group"));
    if (pass_ == ScenePass::PpllCollect) {
      const LinkedListResources& l = *r_.linked_lists;
      return keep(webgpu::create_bind_group(
          device_, l.normal_map_ppll_layout,
          {bind_view(0, view), bind_sampler(1, l.normal_map_sampler), bind_buffer(2, t_.lists->head_buffer),
           bind_buffer(3, t_.lists->node_buffer), bind_buffer(4, t_.lists->counter_buffer),
           bind_buffer(5, t_.lists->overflow_buffer)},
          "render::renderer::ppll_collect::normal_map_ppll_bind_group"));
    }
    return keep(webgpu::create_bind_group(device_, r_.forward.normal_map_layout,
                                          {bind_view(0, view), bind_sampler(1, r_.forward.normal_map_sampler)},
                                          "render::renderer::forward_geometry::normal_map_bind_group"));
  }

  // The collect version binds the scene depth at 3, which is allowed because that pass attaches
  // the depth read-only. The forward pass attaches it writable and so cannot sample it too; its
  // group skips binding 3 and keeps the BRDF table at 4 and 5, as in the collect version.
  WGPUBindGroup display_group(const HeldTextureSet& set) {
    const GpuTextureSetTextures& t = *set.display;
    need_lit_part();
    if (pass_ == ScenePass::PpllCollect) {
      const LinkedListResources& l = *r_.linked_lists;
      return keep(webgpu::create_bind_group(
          device_, l.texture_layout,
          {bind_view(0, t.color_view), bind_view(1, t.material_view),
           bind_sampler(2, set.nearest ? l.nearest_sampler : l.linear_sampler),
           bind_view(3, t_.framebuffer->depth_view), bind_view(4, r_.ibl.brdf_lut_view),
           bind_sampler(5, r_.ibl.brdf_lut_sampler)},
          "render::renderer::ppll_collect::texture_bind_group"));
    }
    return keep(webgpu::create_bind_group(
        device_, r_.forward.texture_layout,
        {bind_view(0, t.color_view), bind_view(1, t.material_view),
         bind_sampler(2, set.nearest ? r_.forward.nearest_sampler : r_.forward.linear_sampler),
         bind_view(4, r_.ibl.brdf_lut_view), bind_sampler(5, r_.ibl.brdf_lut_sampler)},
        "render::renderer::forward_geometry::texture_bind_group"));
  }

  WGPUBindGroup gbuffer_group() {
    WGPUSamplerDescriptor sd{};
    sd.label = webgpu::string_view("render::renderer::resolve::gbuffer_sampler");
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
    // Nearest filtering returns a pixel's own normal and material values and does not mix in those
    // of its neighbours, which would be wrong along edges.
    sd.magFilter = sd.minFilter = WGPUFilterMode_Nearest;
    sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sd.lodMaxClamp = 32.0f;
    sd.maxAnisotropy = 1;
    gbuffer_sampler_ = webgpu::Sampler(wgpu().DeviceCreateSampler(device_.get(), &sd));
    const GpuViewportGbuffer& g = *t_.gbuffer;
    return keep(webgpu::create_bind_group(
        device_, r_.resolve.gbuffer_layout,
        {bind_view(0, g.normal_view), bind_view(1, g.color_alpha_view), bind_view(2, g.metal_roughness_bump_view),
         bind_sampler(3, gbuffer_sampler_), bind_view(4, r_.ibl.brdf_lut_view),
         bind_sampler(5, r_.ibl.brdf_lut_sampler)},
        "render::renderer::resolve::gbuffer_bind_group"));
  }

  ViewportRenderer& r_;
  const webgpu::Device& device_;
  const webgpu::CommandEncoder& encoder_;
  const PanelTargets& t_;
  const std::vector<HeldSurface>& surfaces_;
  const HeldSurface& placeholder_;
  const std::vector<HeldTextureSet>& sets_;
  // Set by begin_pass and not reset by end_pass, so per-pass groups should be asked for while
  // their pass is open.
  ScenePass pass_ = ScenePass::Gbuffer;
  webgpu::RenderPassEncoder pass_encoder_;
  std::vector<webgpu::BindGroup> made_;
  webgpu::Sampler gbuffer_sampler_;
  std::optional<EnvironmentStandIn> stand_in_;
};

// Copies the object as it lies in memory, padding included. Equal values with different padding
// therefore give different keys, which costs a whole redraw but does not leave an old picture
// standing.
template <class T>
void append_bytes(std::vector<std::byte>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const std::byte*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

// What the panel's picture is drawn from, as bytes: the frame block, the targets' and the
// environment's handles, and each drawn surface's buffers, normal map and texture set. The
// handles are held in `holds` beside the key.
void scene_picture_key(std::vector<std::byte>& out, GpuViewportGbuffer::PictureHolds& holds,
                       const ViewportFrameData& frame, const PanelTargets& targets, const ScenePanelFacts& facts,
                       const std::vector<HeldSurface>& surfaces, const HeldSurface& placeholder) {
  out.clear();
  holds.buffers.clear();
  holds.views.clear();
  holds.environment = {};
  // An absent view still adds a null handle, so the fields after it keep their places in the key.
  // Holding a reference matters as well: if a view were released, a new one could get the same
  // address, and two different pictures would compare equal.
  const auto add_view = [&](const webgpu::TextureView* view) {
    append_bytes(out, view ? view->get() : nullptr);
    if (view) holds.views.push_back(*view);
  };
  append_bytes(out, frame.frame_data);
  add_view(targets.framebuffer ? &targets.framebuffer->color_view : nullptr);
  add_view(targets.gbuffer ? &targets.gbuffer->normal_view : nullptr);
  append_bytes(out, targets.environment);
  if (targets.environment) holds.environment = targets.environment->bind_group;
  append_bytes(out, holds.environment.get());
  const auto add_surface = [&](const SceneSurfaceFacts& f, const HeldSurface& held) {
    // Hidden surfaces are written too, with null handles, so showing or hiding one changes the key
    // and the picture is drawn whole.
    append_bytes(out, f.shown);
    append_bytes(out, held.buffers);
    append_bytes(out, held.buffers ? held.buffers->vertex_buffer.buffer.get() : nullptr);
    if (held.buffers) holds.buffers.push_back(held.buffers->vertex_buffer.buffer);
    append_bytes(out, f.triangle_count);
    add_view(held.normal_map ? &held.normal_map->view : nullptr);
    // The largest size_t stands for a surface without a texture set, which keeps it distinct from
    // set 0.
    append_bytes(out, f.texture_set.value_or(~std::size_t{0}));
  };
  add_surface(facts.placeholder, placeholder);
  for (std::size_t i = 0; i < facts.surfaces.size() && i < surfaces.size(); ++i) add_surface(facts.surfaces[i], surfaces[i]);
  for (const SceneTextureSetFacts& set : facts.texture_sets) append_bytes(out, set.display_mode);
}

// Clips rectangles to the panel and drops those left empty. With a width of 100, x = -10 and w =
// 30 become x0 = 0 and x1 = 20, so 20 columns remain; x = 120 and w = 10 give x0 = 120 and x1 =
// 100, so the rectangle goes. The sums use 64 bits so that large values do not wrap.
std::vector<SceneRect> scene_rects(const model::DirtyRectList& rects, std::array<std::int32_t, 2> size) {
  std::vector<SceneRect> out;
  out.reserve(rects.size());
  for (const model::DirtyRect& r : rects) {
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), x1 = std::min<std::int64_t>(size[0], std::int64_t(r.x) + r.w);
    const std::int64_t y0 = std::max<std::int64_t>(r.y, 0), y1 = std::min<std::int64_t>(size[1], std::int64_t(r.y) + r.h);
    if (x0 < x1 && y0 < y1)
      out.push_back({std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)});
  }
  return out;
}

}  // namespace

std::uint64_t scene_whole_redraw_count() { return whole_redraws.load(std::memory_order_relaxed); }

std::uint64_t scene_drawing_count() { return drawings.load(std::memory_order_relaxed); }

// Leaves without recording when the index is outside either panel list, the panel is a reference
// board, or no frame data exists yet. The stored picture key is untouched in those cases. The
// borrows taken below are declared before the recorder and so are released after it is destroyed.
void encode_scene_passes(EditorState& editor, ViewportRenderer& renderer, const GpuResources& gpu,
                         const webgpu::CommandEncoder& encoder, std::size_t panel_index) {
  const std::vector<model::Panel>& panels = editor.model.layout.panels;
  if (panel_index >= panels.size() || panel_index >= editor.panel_view_states.size()) return;
  const model::Panel& panel = panels[panel_index];
  if (panel.content == model::ViewportSceneContent::ReferenceBoard) return;
  PanelViewState& view = editor.panel_view_states[panel_index];
  const auto frame = view.uniform_resources.borrow();
  if (!frame->has_value()) return;

  ScenePanelFacts facts;
  facts.content = panel.content;
  facts.has_frame_data = true;
  facts.has_dirty_rects = view.dirty.has_value();
  // Says that the device can run the linked-list pipelines, not that they exist: the recorder
  // makes them when a pass first needs them.
  facts.has_linked_list_pipelines = renderer.lists_supported;

  // Texture sets: the display pair is borrowed only where it is drawn from.
  const std::vector<model::TextureSet>& records = editor.model.texture_sets;
  // Records and runtimes are separate lists, so just the indexes they share are used. The cast
  // below gives null both for a missing preview and for one of another implementation, and facts
  // treat the two alike.
  std::vector<HeldTextureSet> sets(std::min(records.size(), editor.texture_set_runtimes.size()));
  for (std::size_t i = 0; i < sets.size(); ++i) {
    model::TextureSetRuntime& runtime = editor.texture_set_runtimes[i];
    SceneTextureSetFacts f;
    f.display_mode = records[i].display_mode;
    sets[i].nearest = records[i].interpolation_mode == model::TextureSetInterpolationMode::Nearest;
    sets[i].preview = dynamic_cast<const GpuTextureSetTextures*>(runtime.display_preview.get());
    f.has_preview_textures = sets[i].preview != nullptr;
    if (f.display_mode == model::TextureSetDisplayMode::GpuForward) {
      sets[i].display_ref.emplace(runtime.display_textures.borrow());
      sets[i].display = dynamic_cast<const GpuTextureSetTextures*>((*sets[i].display_ref)->get());
      f.has_display_textures = sets[i].display != nullptr;
    }
    facts.texture_sets.push_back(f);
  }

  std::vector<HeldSurface> surfaces;
  std::optional<HeldSurface> placeholder;
  if (panel.content == model::ViewportSceneContent::Uv2d) {
    facts.placeholder.shown = true;  // a UV panel always shows its canvas plane
    placeholder.emplace(hold_surface(editor.placeholder.record, editor.placeholder.runtime, gpu, facts.placeholder));
  } else {
    // The key and the recorder dereference the placeholder for scene panels too, so it has to
    // exist even with nothing in it.
    placeholder.emplace();
    const std::vector<model::MeshSurface>& list = editor.model.surfaces.surfaces;
    const std::size_t n = std::min(list.size(), editor.surface_runtimes.size());
    surfaces.reserve(n);
    facts.surfaces.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      model::SurfaceRuntime& runtime = editor.surface_runtimes[i];
      facts.surfaces[i].shown = runtime.visible;
      // A hidden surface takes no locks but still gets an empty slot, because the recorder and the
      // key use the same index for surfaces and facts.surfaces. If 0 and 2 are visible, slot 1 is
      // empty and surface 2 still finds its own buffers.
      if (runtime.visible)
        surfaces.push_back(hold_surface(list[i], runtime, gpu, facts.surfaces[i]));
      else
        surfaces.emplace_back();
    }
  }

  PanelTargets targets;
  targets.frame = &**frame;
  const auto framebuffer = view.framebuffer.borrow();
  // Borrowed for writing because the G-buffer also stores the picture holds, which are refilled
  // and swapped below.
  auto gbuffer_cell = view.gbuffer.borrow_mut();
  if (framebuffer->has_value()) targets.framebuffer = &**framebuffer;
  GpuViewportGbuffer* gbuffer = dynamic_cast<GpuViewportGbuffer*>(gbuffer_cell->get());
  // Made by the frame preparation, the G-buffer can lag a resize by a frame: attachments of
  // two sizes would make the passes invalid, so a stale one counts as absent.
  if (gbuffer && (!targets.framebuffer || gbuffer->key != targets.framebuffer->size)) gbuffer = nullptr;
  targets.gbuffer = gbuffer;
  facts.has_framebuffer = targets.framebuffer != nullptr;
  facts.has_gbuffer = targets.gbuffer != nullptr;
  targets.environment = dynamic_cast<const EnvironmentGpuResources*>(editor.environment.gpu.get());
  facts.has_environment = targets.environment != nullptr;

  // Asked after the facts above are filled in, since the answer is drawn from them. The writing
  // borrow ends with this block, before the reading borrow that follows. Negative sizes are raised
  // to 0 first, as a cast of -1 would give 4294967295. If the cell is busy, the lists stay as they
  // were.
  if (wants_ppll_buffers(facts)) {
    if (auto slot = view.linked_lists.try_borrow_mut())
      update_ppll_buffers(**slot, gpu.device(), static_cast<std::uint32_t>(std::max(view.render_size[0], 0)),
                          static_cast<std::uint32_t>(std::max(view.render_size[1], 0)));
  }
  const auto lists = view.linked_lists.borrow();
  if (lists->has_value()) targets.lists = &**lists;
  facts.has_ppll_buffers = targets.lists != nullptr;

  // A picture drawn from the same things as the last one needs only the rectangles whose
  // material was uploaded since (none in a frame that only the interface asked for): a whole
  // picture of a big panel or mesh holds the window for hundreds of milliseconds on a software
  // device. Anything else draws it whole.
  const model::DirtyRectList drawn = view.dirty ? std::exchange(view.dirty->drawn_rects, {}) : model::DirtyRectList{};
  // Without targets nothing is kept: the holds of such a key may go with the frame.
  GpuViewportGbuffer::PictureHolds unkept;
  scene_picture_key(view.scene_picture_next, gbuffer ? gbuffer->picture_holds_next : unkept, **frame, targets, facts,
                    surfaces, *placeholder);
  // An empty stored key means that no picture was recorded before, so the first one is drawn
  // whole. Leaving changed_rects unset asks for the whole picture, whereas a set but empty list
  // says that nothing changed.
  if (!view.scene_picture.empty() && view.scene_picture_next == view.scene_picture)
    facts.changed_rects = scene_rects(drawn, view.render_size);
  else
    whole_redraws.fetch_add(1, std::memory_order_relaxed);
  // Swapping makes the new key the stored one and keeps both allocations for reuse. The holds move
  // in step with it, because the handles named in the stored key must stay alive until the next
  // comparison.
  std::swap(view.scene_picture, view.scene_picture_next);
  if (gbuffer) std::swap(gbuffer->picture_holds, gbuffer->picture_holds_next);

  // The recorder and the bind groups it makes last to the end of the function, past the last
  // recorded pass, and are destroyed before the guards they rely on.
  WebGpuSceneRecorder recorder(renderer, gpu.device(), encoder, targets, surfaces, *placeholder, sets);
  record_scene_passes(facts, recorder);
  if (recorder.passes_begun != 0) drawings.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace orvel
