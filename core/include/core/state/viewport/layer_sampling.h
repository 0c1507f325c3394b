#pragma once
// What a texture set looks like at a point: its visible layers composed at a UV point, nearest
// texel, each weighted by its layer-mask value and blend factor and combined with its blend
// mode. The CPU reference of the layer stack, used by the display blit's material pass, the
// display tile refresh, picking and the sampler.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/model/canvas.h"
#include "core/model/domain.h"
#include "core/model/texture_set.h"
#include "core/model/values.h"
#include "core/state/viewport/display_material.h"
#include "core/state/viewport/tool_blit_view.h"

namespace orvel {

struct LayerSampleItem {
  enum class Kind : std::uint8_t {
    Preview = 0,  // the layer's content taken from a tool blit view's canvases at the pixel
    Layer = 1,    // the layer sampled at the UV point
    Checker = 2,  // a grey checkerboard backdrop
  };

  Kind kind = Kind::Layer;
  const model::CanvasLayer* layer = nullptr;  // Preview and Layer
  const ToolBlitView* view = nullptr;         // Preview only

  static LayerSampleItem checker() { return {Kind::Checker, nullptr, nullptr}; }
  static LayerSampleItem of_layer(const model::CanvasLayer& l) { return {Kind::Layer, &l, nullptr}; }
  static LayerSampleItem preview(const model::CanvasLayer& l, const ToolBlitView& v) {
    return {Kind::Preview, &l, &v};
  }
};

// One texture set's layers as the samplers compose them.
struct LayerSampleStack {
  std::optional<LayerSampleItem> active;  // alone makes the layer-mask domain
  std::vector<LayerSampleItem> items;     // bottom first
};

// Domain indices (0 the layer mask, i + 1 custom domain i) feeding the display.
struct DisplayDomains {
  std::optional<std::size_t> color;
  std::optional<std::size_t> metalness;
  std::optional<std::size_t> roughness;
  std::optional<std::size_t> bump;
};

// A texture set's own layers: the active layer when its index is in range, every visible
// layer bottom first.
LayerSampleStack layer_sample_stack(const model::TextureSet& texture_set);

// A canvas texel as a colour: bytes / 255, floats as stored, a channel v as (v, v, v, 1).
// The coordinates must lie inside the canvas.
model::Color canvas_texel_color(const model::CanvasStorage& canvas, std::uint64_t x,
                                std::uint64_t y);

// The composed colour of domain `domain` at the UV point; `pixel` places preview items. Only
// the active layer makes the layer-mask domain (domain 0).
model::Color sample_layers_nearest(const LayerSampleStack& stack, std::size_t domain,
                                   std::array<std::int32_t, 2> pixel, std::array<float, 2> uv);

// One item composed over `acc` with mask weight `mask`.
model::Color blend_layer_sample(model::Color acc, const LayerSampleItem& item, std::size_t domain,
                                std::array<std::int32_t, 2> pixel, std::array<float, 2> uv,
                                float mask);

DisplayDomains resolve_display_domains(const model::DomainContainer& domains);

// The display blit's word pair for texture set `index` (only its low 6 bits are kept) at uv:
// each coordinate loses its 3 lowest mantissa bits.
DisplayUvPair pack_display_uv(std::uint32_t index, float u, float v);
struct DecodedDisplayUv {
  std::uint32_t index = 0;  // 63: no surface
  float u = 0;
  float v = 0;
};
DecodedDisplayUv decode_display_uv(DisplayUvPair pair);
inline constexpr std::uint32_t kNoSurfaceIndex = 63;
// Indices 0 .. 62 fit the pair; 63 is no surface.
inline constexpr std::size_t kPackableTextureSets = 63;

// The material pass over panel rows [first_row, end_row) and columns [first_column,
// end_column), rows split over the shared pool. A pixel reading no surface, or an index with
// no stack, gets zeros in bytes 0 .. 10; pixels outside either buffer are left alone.
struct DisplayPixelsPass {
  std::int32_t first_column = 0;
  std::int32_t end_column = 0;
  std::size_t stride = 0;  // panel width
  std::span<const DisplayUvPair> readback;
  std::span<DisplayPixel> out;
  std::span<const LayerSampleStack> stacks;  // by texture set index
  DisplayDomains domains;
};
void resolve_display_pixels(const DisplayPixelsPass& pass, std::int32_t first_row,
                            std::int32_t end_row);

// The pass over one tile of a texture set's display texture, rows split over the shared pool:
// per texel an RGBA8 word (R in the low byte) and, when `material` is not empty, the bytes
// (255, roughness, metalness, 255). Texels outside the spans are left alone.
struct DisplayTilePass {
  std::uint32_t tile_width = 0;
  std::int32_t first_column = 0;
  std::int32_t first_row = 0;
  std::int32_t width = 0;  // the texture set's display resolution
  std::int32_t height = 0;
  const LayerSampleStack* stack = nullptr;
  DisplayDomains domains;
  std::span<std::uint32_t> rgba;
  std::span<std::array<std::uint8_t, 4>> material;
};
void resolve_display_tile(const DisplayTilePass& pass, std::uint32_t tile_height);

}  // namespace orvel
