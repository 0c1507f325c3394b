#pragma once
// The per-frame preparation of the viewport's GPU state and its release on device loss. The
// decisions (what is absent, which tiles are dirty, what to sample) are made here; the GPU
// work goes through ViewportGpu, so that a recording stand-in can watch the order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/model/reference.h"
#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "core/model/texture_set.h"
#include "core/model/texture_set_runtime.h"
#include "core/state/panel_view_state.h"
#include "core/state/viewport/environment_map.h"
#include "toolkit/texture_view.h"

namespace orvel {

struct EditorState;

// A texture image pair (colour, and mask/roughness/metalness) of a texture set.
struct TextureSetTextures : model::TextureSetPreviewGpu {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_material = false;  // else the material texture is 1 x 1 (255, 0, 0, 255)
};

// Where a write lands: origin and size in texels.
struct TexelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const TexelRect&, const TexelRect&) = default;
};

enum class TextureSetTexturesKind : std::uint8_t { Preview, Display };

class ViewportGpu {
 public:
  virtual ~ViewportGpu() = default;

  virtual bool has_renderer() const = 0;
  virtual void create_renderer() = 0;
  virtual void drop_renderer() = 0;
  virtual void refresh_surface(const model::MeshSurface& surface, model::SurfaceRuntime& runtime,
                               std::span<const model::TextureSet> texture_sets) = 0;
  // None when the environment has no texels.
  virtual std::unique_ptr<EnvironmentGpu> create_environment(const EnvironmentMap& environment) = 0;
  virtual void record_ibl_passes(const EnvironmentMap& environment) = 0;
  // True while the lighting passes for `environment` wait for a later frame: the sync leaves
  // them, and the lighting stays not ready, so that frames go on until they have run.
  virtual bool lighting_waits(const EnvironmentMap& /*environment*/) const { return false; }
  virtual std::unique_ptr<TextureSetTextures> create_texture_set_textures(TextureSetTexturesKind kind,
                                                                          std::uint32_t width,
                                                                          std::uint32_t height,
                                                                          bool has_material) = 0;
  // RGBA8 texels, tightly packed rows.
  virtual void write_texture_set(TextureSetTextures& textures, bool material, const TexelRect& rect,
                                 std::span<const std::byte> texels) = 0;
  virtual std::unique_ptr<ViewportGbufferGpu> create_gbuffer(std::uint32_t width, std::uint32_t height) = 0;
  // Colour: four 16-bit channels per texel; material: four bytes per texel.
  virtual void write_gbuffer(ViewportGbufferGpu& gbuffer, bool material, const TexelRect& rect,
                             std::span<const std::byte> texels) = 0;

  // Picture textures; sizes are never 0 and the byte counts match. The defaults make nothing,
  // for stand-ins that do not watch them.
  // A reference's full image and 64 x 64 thumbnail (RGBA8 rows) and its quad.
  virtual std::unique_ptr<model::ReferenceImageGpuCache> create_reference_cache(std::span<const std::uint8_t>,
                                                                                 std::uint32_t, std::uint32_t,
                                                                                 std::span<const std::uint8_t>,
                                                                                 const std::array<float, 16>&) {
    return nullptr;
  }
  // An interface texture of RGBA8 rows (asset thumbnails).
  virtual SharedTexture create_rgba_texture(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) {
    return nullptr;
  }
  // An asset cache entry's sRGB texture of RGBA8 rows.
  virtual SharedTexture create_asset_texture(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) {
    return nullptr;
  }
  // A single-channel coverage texture (brush previews), and a rewrite of one of the same size.
  virtual SharedTexture create_coverage_texture(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) {
    return nullptr;
  }
  virtual void write_coverage_texture(const TextureResource&, std::span<const std::uint8_t>) {}
};

// Tile k of a W x H display image (128 x 128 tiles, row by row).
TexelRect display_tile_rect(std::uint32_t k, std::uint32_t width, std::uint32_t height);
std::uint32_t display_tile_count(std::uint32_t width, std::uint32_t height);

// Which texture sets some panel shows, by index.
std::vector<bool> shown_texture_sets(const EditorState& editor);

// Runs the preparation steps in order: renderer, surface buffers, reference images,
// environment, asset thumbnails, asset images, brush previews, texture sets, panel G-buffers,
// the one-shot lighting passes.
void sync_viewport_gpu_resources(EditorState& editor, ViewportGpu& gpu);
// Whether a stroke or a modal interaction is under way, for the layout and status bar each
// frame. The stroke lives in the editor's modal record, not behind a lock: this never waits.
bool is_tool_interaction_active(const EditorState& editor);

// Drops every GPU object the editor holds and marks what must be made or uploaded again.
void release_viewport_gpu_resources(EditorState& editor, ViewportGpu& gpu);

}  // namespace orvel
