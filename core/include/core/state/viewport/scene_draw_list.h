#pragma once
// The GPU side of a panel's overlay lists: scene shapes (3D points, tested against the scene
// depth), viewport shapes (2D points) and textured image quads. Each list has its own
// pipeline, growable arrays and bind group; lists are uploaded only when dirty and drawn with
// one instance per record. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/borrow_cell.h"
#include "draw/shape_draw_list.h"
#include "gpu/gpu_buffer_vector.h"
#include "core/model/panel.h"
#include "webgpu/handles.h"

namespace orvel {

class GpuResources;
struct ViewportFrameData;

// One textured quad: the unit square to clip transform and a packed premultiplied tint.
struct ImageParams {
  std::array<float, 16> transform{};  // column-major
  std::uint32_t color = 0xFFFFFFFF;
  std::uint32_t _pad[3] = {0, 0, 0};
};
static_assert(sizeof(ImageParams) == 80);

// The image quads of a panel. Record i is drawn with textures[texture_index[i]], a bind group
// made on `create_image_texture_layout`'s layout (a 2D float texture and a filtering sampler).
struct ImageDrawList {
  std::vector<ImageParams> params;
  std::vector<std::uint32_t> texture_index;
  std::vector<webgpu::BindGroup> textures;
  bool dirty = false;

  void clear() {
    params.clear();
    texture_index.clear();
    textures.clear();
    dirty = true;
  }
};

// A panel's overlay lists of the current frame and the view they were projected with.
struct PanelOverlay {
  ShapeDrawList draw_list;
  ImageDrawList images;
  std::array<std::int32_t, 2> frame_size{};
  model::Camera frame_camera;
  float frame_scale = 0.0f;
};

// One list's GPU objects.
struct DrawListResourceSet {
  std::string name;
  webgpu::BindGroupLayout viewport_bindings_layout;
  webgpu::BindGroupLayout buffer_bindings_layout;
  webgpu::BindGroupLayout extra_bindings_layout;  // scene depth, or the image texture
  webgpu::ShaderModule shader;
  webgpu::PipelineLayout pipeline_layout;
  webgpu::RenderPipeline pipeline;
  std::optional<GpuBufferVector> params;
  std::optional<GpuBufferVector> points;  // shapes only
  webgpu::BindGroup bind_group;
  WGPUBuffer bound_constants = nullptr;  // the constants buffer the scene bind group holds
  bool drawable = false;  // false until uploaded, and while a growth is refused
};

struct SceneDrawListResources {
  DrawListResourceSet scene;
  DrawListResourceSet viewport;
  DrawListResourceSet image;
  // Near 0.1, far 1000: bound to the scene shapes until the panel has its own constants.
  webgpu::Buffer default_constants;
};

using SceneDrawListCell = BorrowCell<std::optional<SceneDrawListResources>>;

// The layout image texture bind groups are made on.
webgpu::BindGroupLayout create_image_texture_layout(const webgpu::Device& device);

// Creates the three sets on first use (pipelines drawing into `format`), then uploads the
// dirty lists of `overlay` and clears their flags. `frame` (may be null) supplies the
// projection constants of the scene shapes. A borrowed `cell` is reported on standard error
// and nothing is uploaded; a growth past the device leaves that list undrawn and dirty.
void build_scene_draw_list(SceneDrawListCell& cell, PanelOverlay& overlay, const ViewportFrameData* frame,
                           GpuResources& gpu, const webgpu::CommandEncoder& encoder, WGPUTextureFormat format);

// Draws the three lists into `pass` (scene shapes, viewport shapes, images) with the panel's
// custom-draw bind group at group 0. Scene shapes need `scene_depth` (the framebuffer's depth
// bind group) and are left out without it. Records not yet on the GPU are not drawn; an
// image naming a texture outside its list stops the program.
void paint_scene_draw_list(WGPURenderPassEncoder pass, const SceneDrawListResources& resources,
                           const PanelOverlay& overlay, WGPUBindGroup custom_draw, WGPUBindGroup scene_depth);

}  // namespace orvel
