#pragma once
// The benchmarks' large document: one texture set whose layer holds a 4096 x 4096 RGBA8
// canvas of soft gradients with some noise, so that compression has real work to do.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/model/model.h"

namespace orvel::model::bench {

inline constexpr std::uint64_t kBigDocumentSide = 4096;

// Built on first use; benchmarks touch it before their timed loop.
inline const Document& big_document() {
  static const Document doc = [] {
    constexpr std::uint64_t kSide = kBigDocumentSide;
    std::vector<Rgba8Texel> texels(kSide * kSide);
    std::uint32_t noise = 1;
    for (std::uint64_t y = 0; y < kSide; ++y) {
      for (std::uint64_t x = 0; x < kSide; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const auto n = static_cast<std::uint8_t>((noise >> 28) & 3);
        texels[x + y * kSide] = {static_cast<std::uint8_t>(x / 16 + n), static_cast<std::uint8_t>(y / 16),
                                 static_cast<std::uint8_t>((x + y) / 32), 255};
      }
    }
    Document d;
    Domain color;
    color.name = "Color";
    color.format = CanvasFormat::ByteColor;
    d.model.domains.custom.push_back(color);
    TextureSet set;
    set.name = "Body";
    set.reference_resolution = {kSide, kSide};
    CanvasLayer layer;
    layer.name = "Base";
    layer.resolution = {static_cast<std::int32_t>(kSide), static_cast<std::int32_t>(kSide)};
    // The mask domain stays disabled; the colour domain holds the canvas.
    layer.domain_storages.push_back(DomainStorage::disabled());
    layer.domain_storages.push_back(DomainStorage::canvas({CanvasStorage::Rgba8{kSide, kSide, {std::move(texels)}}}));
    set.layers.push_back(std::move(layer));
    set.active_layer_idx = 0;
    d.model.texture_sets.push_back(std::move(set));
    return d;
  }();
  return doc;
}

}  // namespace orvel::model::bench
