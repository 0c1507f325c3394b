#pragma once
// What one panel's scene passes draw, decided from plain facts about the panel, its surfaces
// and texture sets, and replayed into a ScenePassRecorder: the WebGPU recorder encodes it, a
// test recorder lists it. Deferred surfaces go through the G-buffer, material (unless the CPU
// material is kept) and resolve passes; forward surfaces through the linked lists when the
// panel has them, else a plain forward pass.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/model/enums.h"

namespace orvel {

enum class ScenePass : std::uint8_t { Gbuffer, Material, Resolve, Forward, PpllCollect, PpllResolve };
enum class ScenePipeline : std::uint8_t {
  GbufferGeometry,
  GbufferGeometryNormalMap,
  GbufferMaterial,
  Resolve,
  Forward,
  ForwardNormalMap,
  PpllCollect,
  PpllCollectNormalMap,
  PpllResolve,
};
// What a bind group slot is set to; `surface` names the surface (index in the document's list,
// or the placeholder) whose own group it is.
enum class SceneBinding : std::uint8_t {
  FrameData,
  Environment,
  NormalMap,        // the surface's normal-map group of the pass's family (with the lists for collect)
  MaterialTextures, // the surface's texture-set preview pair
  DisplayTextures,  // the surface's texture-set display pair
  GbufferTextures,
  FramebufferDepth,
  Ppll,
  PpllResolve,
  EnvironmentStandIn,  // a black environment, for a panel drawn before the lighting exists
};

const char* scene_pass_label(ScenePass pass);

// Pixels of the panel's render size.
struct SceneRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const SceneRect&, const SceneRect&) = default;
};

class ScenePassRecorder {
 public:
  virtual ~ScenePassRecorder() = default;
  // `keep`: the targets keep what they hold where the pass draws nothing (no clear).
  virtual void begin_pass(ScenePass pass, bool keep) = 0;
  virtual void set_scissor(const SceneRect& rect) = 0;
  virtual void set_pipeline(ScenePipeline pipeline) = 0;
  virtual void set_bind_group(std::uint32_t group, SceneBinding binding, std::size_t surface = 0) = 0;
  // Sets vertex buffer 0 to the surface's whole vertex buffer.
  virtual void set_vertex_buffer(std::size_t surface) = 0;
  virtual void draw(std::uint32_t vertex_count) = 0;
  virtual void end_pass() = 0;
  virtual void reset_ppll_buffers() = 0;
};

// One surface as the passes see it this frame.
struct SceneSurfaceFacts {
  bool shown = true;
  std::optional<std::size_t> texture_set;
  bool has_buffers = false;     // GPU buffers present and their lock readable
  bool has_normal_map = false;  // normal-map texture present and readable
  std::uint32_t triangle_count = 0;
};

struct SceneTextureSetFacts {
  model::TextureSetDisplayMode display_mode = model::TextureSetDisplayMode::CpuDeferred;
  bool has_preview_textures = false;  // present and not being written
  bool has_display_textures = false;
};

struct ScenePanelFacts {
  model::ViewportSceneContent content = model::ViewportSceneContent::Scene3d;
  // The document's surfaces; a Uv2d panel draws `placeholder` alone.
  std::vector<SceneSurfaceFacts> surfaces;
  SceneSurfaceFacts placeholder;
  std::vector<SceneTextureSetFacts> texture_sets;
  bool has_frame_data = false;
  bool has_dirty_rects = false;
  bool has_framebuffer = false;
  bool has_gbuffer = false;
  bool has_environment = false;
  bool has_linked_list_pipelines = false;
  bool has_ppll_buffers = false;  // after this frame's make-or-keep step
  // Set when the targets still hold the picture of the last frame, drawn from the same frame
  // block, targets and surfaces, and only these rectangles of the CPU material changed since:
  // the G-buffer geometry is kept and the resolve redraws them alone (nothing when empty).
  std::optional<std::vector<SceneRect>> changed_rects;
};

// The placeholder's surface index in the recorded calls.
inline constexpr std::size_t kPlaceholderSurface = static_cast<std::size_t>(-1);

// True when the panel's forward surfaces (if any) should have linked-list buffers made or kept.
bool wants_ppll_buffers(const ScenePanelFacts& panel);

void record_scene_passes(const ScenePanelFacts& panel, ScenePassRecorder& recorder);

}  // namespace orvel
