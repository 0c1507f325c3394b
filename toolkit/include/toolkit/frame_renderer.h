#pragma once
// Turns the layers' recorded shapes into pixels: one render pass per frame over all layers,
// shapes drawn instanced by the shape pipeline, interleaved with the draw events' renderers.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "gpu/gpu_resources.h"
#include "toolkit/frame_damage.h"
#include "toolkit/resource_database.h"
#include "toolkit/shape.h"
#include "toolkit/shape_animation.h"
#include "toolkit/shape_buffer.h"
#include "webgpu/webgpu.h"

namespace orvel {

// The frame-encoder side of a draw event's renderer. A DrawEventRenderer that also derives
// from this is asked to prepare before the pass and to draw (kind 2) or to supply a texture
// (kinds 0 and 1); any other renderer draws nothing.
class FrameDrawRenderer {
 public:
  virtual ~FrameDrawRenderer() = default;
  // Uploads into the frame's encoder, before the pass.
  virtual void prepare(ResourceDatabase&, GpuResources&, const webgpu::CommandEncoder&, const Shape&) {}
  // Kind 2: draws into the open pass; the layer's shape bind group is bound as group 1.
  virtual void render(const ResourceDatabase&, WGPURenderPassEncoder, std::uint32_t /*shape_index*/) {}
  // Kinds 0 and 1: the texture (bind group of the texture layout) for the placeholder shape.
  virtual WGPUBindGroup texture(const ResourceDatabase&) { return nullptr; }
  // After `prepare`: appends to `key` what the event's picture is drawn from besides its
  // placeholder record and texture bind group (contents' versions, uniform values, handles
  // the renderer draws with) and returns true; a frame whose key equals the last one's keeps
  // the pixels. False (the default): the picture may change in any frame. Whatever an event
  // draws stays inside its placeholder's box.
  virtual bool picture_key(const ResourceDatabase&, std::vector<std::byte>& /*key*/) { return false; }
  // After `prepare`: where in the window the picture lies, when the renderer knows it; a
  // changed picture then damages that and where it lay before rather than the placeholder.
  virtual std::optional<DamageRect> picture_bounds(const ResourceDatabase&) { return std::nullopt; }
};

// What GPU work outside a frame (creating resources ahead of time) records into.
struct GpuFrameContext {
  webgpu::CommandEncoder encoder;
};

// One layer as the frame encoder sees it.
struct FrameLayer {
  ShapeAnimation* shapes = nullptr;
  std::span<const Shape> overlay;
  ShapeBuffer* buffer = nullptr;
  std::uint64_t id = 0;  // pairs the layer with itself in the previous frame
};

class FrameRenderer {
 public:
  static constexpr std::string_view kEncoderLabel = "toolkit::core::application::frame_encoder";
  static constexpr std::string_view kPassLabel = "toolkit::draw::renderer::shape::render_pass";
  static constexpr std::string_view kPictureLabel = "toolkit::draw::renderer::picture";
  // Damage in more rectangles is merged: each rectangle draws every layer once more.
  static constexpr std::size_t kMaxDamageRects = 8;

  webgpu::RenderPipeline shape_pipeline;
  webgpu::RenderPipeline texture_pipeline;
  // Binding 0 a 2D float texture, binding 1 a filtering sampler: what draw events' textures use.
  webgpu::BindGroupLayout texture_bind_group_layout;
  webgpu::BindGroupLayout viewport_uniform_layout;
  webgpu::BindGroup viewport_bind_group;
  WGPUTextureFormat pipeline_format = WGPUTextureFormat_Undefined;

  // What the last frame did, for tests and benchmarks.
  struct Stats {
    bool presented = false;
    std::uint32_t draw_calls = 0;
    std::uint32_t shapes_drawn = 0;
    std::uint32_t textures_drawn = 0;
    bool whole = false;               // the picture was drawn whole
    std::uint32_t damaged_rects = 0;  // else the rectangles drawn again (none: nothing changed)
    std::uint64_t redrawn_pixels = 0;
  };
  Stats last_frame;

  // Records, submits and presents one frame. `prepare_delegate` runs after the shape uploads,
  // inside the frame's encoder. `clear` is the window's base colour, unit floats. Where the
  // frame texture can take copies, the picture is kept between frames and only what changed
  // is drawn again (FrameDrawRenderer::picture_key), then the picture is copied to the frame.
  void render_frame(GpuResources& gpu, ResourceDatabase& resources, std::span<const FrameLayer> layers,
                    const std::array<double, 4>& clear,
                    const std::function<void(GpuResources&, const webgpu::CommandEncoder&)>& prepare_delegate = {});

  // The next frame draws the whole picture again.
  void invalidate() { picture_valid_ = false; }

  // Drops the render objects; the next frame with shapes creates them again.
  void release();

 private:
  bool ensure_pipelines(GpuResources& gpu, const ResourceDatabase& resources, const ShapeBuffer& first,
                        WGPUTextureFormat format);
  void ensure_picture(GpuResources& gpu, const FrameTexture& frame);
  void ensure_fill(GpuResources& gpu, const std::array<double, 4>& colour);
  // Records what each layer draws this frame (`drawing_`, `event_textures_`).
  void record_layers(const ResourceDatabase& resources, std::span<const FrameLayer* const> layers, bool ready);
  void draw_layers(WGPURenderPassEncoder pass, const ResourceDatabase& resources,
                   std::span<const FrameLayer* const> layers, bool ready);

  // The window's picture, drawn into and copied to each frame's texture.
  webgpu::Texture picture_;
  webgpu::TextureView picture_view_;
  WGPUTextureFormat picture_format_ = WGPUTextureFormat_Undefined;
  std::uint32_t picture_width_ = 0, picture_height_ = 0;
  bool picture_valid_ = false;
  // Fills the damaged rectangles with the base colour before they are drawn again.
  webgpu::RenderPipeline fill_pipeline_;
  WGPUTextureFormat fill_format_ = WGPUTextureFormat_Undefined;
  std::array<double, 4> fill_colour_{};
  // What the picture was drawn with; a change of any of these draws it whole.
  std::array<double, 4> drawn_clear_{};
  webgpu::RenderPipeline drawn_shape_pipeline_, drawn_texture_pipeline_;
  webgpu::BindGroup drawn_glyphs_, drawn_viewport_;
  std::vector<DrawnLayer> drawn_, drawing_;
  // The draw events' textures in drawing order; the drawn ones are held so that a texture
  // compared by its handle is never another one made at the same address.
  std::vector<webgpu::BindGroup> event_textures_, drawn_textures_;
  std::vector<DamageRect> damage_;
  std::vector<std::byte> key_;
};

}  // namespace orvel
