/*
 * Works out, on the CPU, what a stack of texture layers looks like at a point.
 * resolve_display_pixels does this for a panel, taking set index and UV from the read-back buffer,
 * and resolve_display_tile does it for a tile of the texture itself. Both go through
 * sample_layers_nearest, which blends the stack's items in order, each weighted by its own domain
 * 0 value as a mask. Stored layers are read by UV and tool previews by screen pixel, so both
 * coordinates travel through the calls together. Rows run in parallel, so stacks, canvases and
 * domains must not change during a pass.
 */
#include "core/state/viewport/layer_sampling.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/rounding.h"
#include "core/model/canvas_storage.h"
#include "core/model/surface_runtime.h"
#include "core/model/texel_lookup.h"
#include "mathlib/blend.h"

namespace orvel {
namespace {

using model::Color;

// The texel of a canvas under uv for a layer of `resolution`; none for an empty canvas. A
// canvas smaller than the layer resolution is clamped rather than read past.
std::optional<Color> canvas_at_uv(const model::CanvasStorage& canvas, model::IVec2 resolution,
                                  std::array<float, 2> uv) {
  const std::uint64_t w = canvas.width(), h = canvas.height();
  if (w == 0 || h == 0) return std::nullopt;
  const model::TexelCoord t = model::nearest_texel(uv[0], uv[1], resolution[0], resolution[1]);
  // A 512-wide canvas in a layer of resolution 1024 turns texel 700 into 511. The lower clamp
  // comes before the cast, which would make a negative coordinate huge.
  const std::uint64_t x = std::min<std::uint64_t>(std::uint64_t(std::max(t.x, 0)), w - 1);
  const std::uint64_t y = std::min<std::uint64_t>(std::uint64_t(std::max(t.y, 0)), h - 1);
  return canvas_texel_color(canvas, x, y);
}

// The texel of a screen canvas at the pixel; none outside it.
std::optional<Color> canvas_at_pixel(const model::CanvasStorage& canvas,
                                     std::array<std::int32_t, 2> pixel) {
  // Not clamped like the UV lookup: a pixel outside the canvas has no paint, and repeating the
  // edge would smear it.
  if (pixel[0] < 0 || pixel[1] < 0) return std::nullopt;
  const auto x = std::uint64_t(pixel[0]), y = std::uint64_t(pixel[1]);
  if (x >= canvas.width() || y >= canvas.height()) return std::nullopt;
  return canvas_texel_color(canvas, x, y);
}

// The colour a storage gives at uv; none when disabled (or missing, or empty).
std::optional<Color> storage_at_uv(const model::CanvasLayer& layer, std::size_t domain,
                                   std::array<float, 2> uv) {
  // A constant colour ignores the UV. Having no colour is not the same as black: the caller leaves
  // the accumulated colour as it is.
  if (domain >= layer.domain_storages.size()) return std::nullopt;
  const model::DomainStorage& storage = layer.domain_storages[domain];
  if (const Color* c = storage.constant_color()) return *c;
  if (const model::CanvasStorage* canvas = storage.canvas_storage())
    return canvas_at_uv(*canvas, layer.resolution, uv);
  return std::nullopt;
}

std::optional<Color> preview_at(const ToolBlitView& view, std::size_t domain,
                                std::array<std::int32_t, 2> pixel) {
  if (domain >= view.canvases.size()) return std::nullopt;
  return canvas_at_pixel(view.canvases[domain], pixel);
}

float item_mask(const LayerSampleItem& item, std::array<std::int32_t, 2> pixel,
                std::array<float, 2> uv) {
  // The mask is the red channel of domain 0. A layer without one counts as fully shown, hence 1
  // and not 0.
  switch (item.kind) {
    case LayerSampleItem::Kind::Layer: {
      const std::optional<Color> c = storage_at_uv(*item.layer, 0, uv);
      return c ? c->r : 1.0f;
    }
    case LayerSampleItem::Kind::Preview: {
      const std::optional<Color> c = preview_at(*item.view, 0, pixel);
      return c ? c->r : 1.0f;
    }
    case LayerSampleItem::Kind::Checker: return 1.0f;
  }
  return 1.0f;
}

Color compose(Color acc, Color c, const model::CanvasLayer& layer, float mask) {
  // Scales alpha together with the colour, so the sample stays premultiplied: mask 0.5 and factor
  // 0.5 turn opaque white into 0.25 in all four channels.
  const float w = mask * layer.blend_factor;
  const Rgba out = blend_colors(Rgba{acc.r, acc.g, acc.b, acc.a},
                                Rgba{c.r * w, c.g * w, c.b * w, c.a * w},
                                static_cast<std::uint8_t>(layer.blend_mode));
  return {out.r, out.g, out.b, out.a};
}

// Tile pass bytes: clamped, rounded half away from zero.
std::uint8_t tile_byte(float v) { return round_to<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

const model::Domain* domain_at(const model::DomainContainer& domains, std::size_t i) {
  return domains.domain(static_cast<model::Index>(i));
}

std::optional<std::size_t> first_domain_with(const model::DomainContainer& domains,
                                             model::DomainUsage a, model::DomainUsage b) {
  // List order decides, not argument order: if the domain with usage b comes before the one with
  // usage a, b's index is returned.
  for (std::size_t i = 0; i < domains.domain_count(); ++i) {
    const model::DomainUsage u = domain_at(domains, i)->usage;
    if (u == a || u == b) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> first_domain_with(const model::DomainContainer& domains,
                                             model::DomainUsage usage) {
  return first_domain_with(domains, usage, usage);
}

float first_channel(const LayerSampleStack& stack, std::optional<std::size_t> domain,
                    std::array<std::int32_t, 2> pixel, std::array<float, 2> uv) {
  // A missing domain gives 0. Each call walks the whole stack again, so a pixel costs one walk for
  // each domain shown.
  return domain ? sample_layers_nearest(stack, *domain, pixel, uv).r : 0.0f;
}

}  // namespace

// The active layer is kept apart from the visible ones because domain 0 shows it alone. The items
// refer to the set's layers, so the stack must be dropped before those change.
LayerSampleStack layer_sample_stack(const model::TextureSet& set) {
  const model::VisibleLayers layers = model::collect_visible_layers(set);
  LayerSampleStack stack;
  if (layers.active) stack.active = LayerSampleItem::of_layer(*layers.active);
  stack.items.reserve(layers.visible.size());
  for (const model::CanvasLayer* layer : layers.visible)
    stack.items.push_back(LayerSampleItem::of_layer(*layer));
  return stack;
}

// Does no range check: x and y must lie inside the canvas, which the two lookups above ensure by
// clamping or rejecting.
Color canvas_texel_color(const model::CanvasStorage& canvas, std::uint64_t x, std::uint64_t y) {
  return std::visit(
      [&](const auto& data) -> Color {
        using Texel = typename std::decay_t<decltype(data)>::texel_type;
        const auto at = model::canvas_texel_location<Texel>(data.width, x, y);
        const Texel& t = data.pages[at.page][at.offset];
        if constexpr (std::is_same_v<Texel, model::Rgba8Texel>) {
          return {t.r / 255.0f, t.g / 255.0f, t.b / 255.0f, t.a / 255.0f};
        } else if constexpr (std::is_same_v<Texel, model::Rgba32FTexel>) {
          return {t.r, t.g, t.b, t.a};
        } else if constexpr (std::is_same_v<Texel, std::uint8_t>) {
          // One-channel canvases become opaque grey, so their value can be read from red like a
          // mask or shown as a colour. Byte texels are scaled to 0..1; the float kinds are passed
          // on as stored and may exceed it.
          const float v = t / 255.0f;
          return {v, v, v, 1.0f};
        } else {
          return {t, t, t, 1.0f};
        }
      },
      canvas.value);
}

Color blend_layer_sample(Color acc, const LayerSampleItem& item, std::size_t domain,
                         std::array<std::int32_t, 2> pixel, std::array<float, 2> uv, float mask) {
  switch (item.kind) {
    case LayerSampleItem::Kind::Checker: {
      // 128 cells per UV unit, chosen by the parity of the two cell numbers: uv (0, 0) sums to 0
      // and gives 0.7, uv (0.01, 0) sums to 1 and gives 0.3. fabs keeps the pattern alternating
      // for negative UVs, where fmod would give -1.
      const double cells = std::floor(double(uv[0]) * 128.0) + std::floor(double(uv[1]) * 128.0);
      const float g = std::fmod(std::fabs(cells), 2.0) == 1.0 ? 0.3f : 0.7f;
      return {g, g, g, 1.0f};
    }
    case LayerSampleItem::Kind::Layer: {
      const std::optional<Color> c = storage_at_uv(*item.layer, domain, uv);
      return c ? compose(acc, *c, *item.layer, mask) : acc;
    }
    case LayerSampleItem::Kind::Preview: {
      const std::optional<Color> c = preview_at(*item.view, domain, pixel);
      return c ? compose(acc, *c, *item.layer, mask) : acc;
    }
  }
  return acc;
}

Color sample_layers_nearest(const LayerSampleStack& stack, std::size_t domain,
                            std::array<std::int32_t, 2> pixel, std::array<float, 2> uv) {
  Color acc{0, 0, 0, 0};
  // Domain 0 is the mask itself, so it is shown for the active layer alone and with mask 1;
  // weighting it by itself would darken it. With no active layer the result is transparent.
  if (domain == 0) {
    return stack.active ? blend_layer_sample(acc, *stack.active, 0, pixel, uv, 1.0f) : acc;
  }
  for (const LayerSampleItem& item : stack.items)
    acc = blend_layer_sample(acc, item, domain, pixel, uv, item_mask(item, pixel, uv));
  return acc;
}

DisplayDomains resolve_display_domains(const model::DomainContainer& domains) {
  DisplayDomains out;
  // Set before the override returns, so bump remains when one domain is shown as the colour.
  // Metalness and roughness then stay empty and read as 0.
  out.bump = first_domain_with(domains, model::DomainUsage::Bump);
  if (domains.display_color_override && *domains.display_color_override < domains.domain_count()) {
    out.color = std::size_t(*domains.display_color_override);
    return out;
  }
  out.color = first_domain_with(domains, model::DomainUsage::Color, model::DomainUsage::Albedo);
  out.metalness = first_domain_with(domains, model::DomainUsage::Metalness);
  out.roughness = first_domain_with(domains, model::DomainUsage::Roughness);
  return out;
}

// Fits 6 index bits and 29 bits each of u and v into 64 by dropping the lowest 3 mantissa bits.
// The first word holds the index and the top 26 bits of u; the second holds the next 3 bits of u
// above the 29 of v. Index 2 with u = 1.0 and v = 0.5 gives 0x3F800002 and 0x07E00000.
DisplayUvPair pack_display_uv(std::uint32_t index, float u, float v) {
  const std::uint32_t u_hi = std::bit_cast<std::uint32_t>(u) >> 3;
  const std::uint32_t v_hi = std::bit_cast<std::uint32_t>(v) >> 3;
  return {(index & 63u) | ((u_hi >> 3) << 6), ((u_hi & 7u) << 29) | v_hi};
}

DecodedDisplayUv decode_display_uv(DisplayUvPair pair) {
  const auto [a, b] = pair;
  // Shifting the second word left by 3 pushes out the bits that belong to u and leaves v in place.
  // The dropped mantissa bits come back as zeros, so a value may end up slightly nearer to zero.
  return {a & 63u, std::bit_cast<float>((a & ~63u) | ((b >> 29) << 3)), std::bit_cast<float>(b << 3)};
}

void resolve_display_pixels(const DisplayPixelsPass& pass, std::int32_t first_row,
                            std::int32_t end_row) {
  // Columns and rows are half-open ranges. Rows write separate pixels as long as end_column does
  // not pass the stride, which is why the parallel loop needs no lock.
  if (end_row <= first_row || pass.end_column <= pass.first_column) return;
  tbb::parallel_for(tbb::blocked_range<std::int32_t>(first_row, end_row),
                    [&](const tbb::blocked_range<std::int32_t>& rows) {
    for (std::int32_t y = rows.begin(); y != rows.end(); ++y) {
      if (y < 0) continue;
      for (std::int32_t x = std::max(pass.first_column, 0); x < pass.end_column; ++x) {
        const std::size_t k = std::size_t(x) + std::size_t(y) * pass.stride;
        // The index grows along the row, so once it is past either buffer the rest of the row is
        // too.
        if (k >= pass.readback.size() || k >= pass.out.size()) break;
        DisplayPixel& out = pass.out[k];
        const DecodedDisplayUv d = decode_display_uv(pass.readback[k]);
        // The index comes from the GPU: one with no stack reads as no surface.
        if (d.index == kNoSurfaceIndex || d.index >= pass.stacks.size()) {
          // All zero, alpha included, which keeps background apart from a surface whose colour
          // domain is missing: that one comes out as opaque black below.
          out.color = {0, 0, 0, 0};
          out.metalness = out.roughness = out.bump = 0;
          continue;
        }
        const LayerSampleStack& stack = pass.stacks[d.index];
        const std::array<std::int32_t, 2> pixel{x, y};
        const std::array<float, 2> uv{d.u, d.v};
        const Color c = pass.domains.color ? sample_layers_nearest(stack, *pass.domains.color, pixel, uv)
                                           : Color{0, 0, 0, 1};
        out.color = {saturate_cast<std::uint16_t>(c.r * 65535.0f),
                     saturate_cast<std::uint16_t>(c.g * 65535.0f),
                     saturate_cast<std::uint16_t>(c.b * 65535.0f),
                     saturate_cast<std::uint16_t>(c.a * 65535.0f)};
        auto byte = [&](std::optional<std::size_t> domain) {
          return saturate_cast<std::uint8_t>(first_channel(stack, domain, pixel, uv) * 255.0f);
        };
        out.metalness = byte(pass.domains.metalness);
        out.roughness = byte(pass.domains.roughness);
        out.bump = byte(pass.domains.bump);
      }
    }
  });
}

void resolve_display_tile(const DisplayTilePass& pass, std::uint32_t tile_height) {
  if (pass.stack == nullptr || pass.tile_width == 0 || tile_height == 0) return;
  const float w = float(pass.width), h = float(pass.height);
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, tile_height),
                    [&](const tbb::blocked_range<std::uint32_t>& rows) {
    for (std::uint32_t i = rows.begin(); i != rows.end(); ++i) {
      for (std::uint32_t j = 0; j < pass.tile_width; ++j) {
        // Unlike the panel pass, the output starts at the tile's own corner; only the sampled
        // position is offset by first_column and first_row.
        const std::size_t k = std::size_t(j) + std::size_t(i) * pass.tile_width;
        if (k >= pass.rgba.size()) return;
        const std::int32_t tx = pass.first_column + std::int32_t(j);
        const std::int32_t ty = pass.first_row + std::int32_t(i);
        // Samples at texel centres: in a texture 4 wide, column 0 reads u = 0.125 and column 3
        // reads 0.875.
        const std::array<float, 2> uv{(float(tx) + 0.5f) / w, (float(ty) + 0.5f) / h};
        const std::array<std::int32_t, 2> pixel{tx, ty};
        const Color c = pass.domains.color
                            ? sample_layers_nearest(*pass.stack, *pass.domains.color, pixel, uv)
                            : Color{0, 0, 0, 0};
        // Red goes in the lowest byte: opaque red becomes 0xFF0000FF. A missing colour domain
        // gives 0, fully transparent.
        pass.rgba[k] = std::uint32_t(tile_byte(c.r)) | std::uint32_t(tile_byte(c.g)) << 8 |
                       std::uint32_t(tile_byte(c.b)) << 16 | std::uint32_t(tile_byte(c.a)) << 24;
        // The material output is optional: with an empty span the two further stack walks are
        // skipped.
        if (k < pass.material.size()) {
          const std::uint8_t metal = tile_byte(first_channel(*pass.stack, pass.domains.metalness, pixel, uv));
          const std::uint8_t rough = tile_byte(first_channel(*pass.stack, pass.domains.roughness, pixel, uv));
          // Roughness goes in the second byte and metalness in the third; the other two are fixed
          // at 255.
          pass.material[k] = {255, rough, metal, 255};
        }
      }
    }
  });
}

}  // namespace orvel
