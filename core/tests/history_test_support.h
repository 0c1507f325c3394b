#pragma once

// Small documents for the history record tests: custom domains in every canvas format and
// layers whose canvases hold a recognisable pattern.

#include <cstdint>
#include <string>
#include <vector>

#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/model/model.h"

namespace orvel::testing {

// The mask (ByteChannel) and one custom domain per other format: ByteColor, FloatColor,
// FloatChannel. Domain d's canvases are of format domain_format(d).
inline void add_format_domains(model::Model& m) {
  using model::CanvasFormat;
  m.domains.custom.clear();
  m.domains.custom.push_back(model::new_domain("Color", CanvasFormat::ByteColor, model::DomainUsage::Color));
  m.domains.custom.push_back(model::new_domain("Emission", CanvasFormat::FloatColor, model::DomainUsage::Color));
  m.domains.custom.push_back(model::new_domain("Height", CanvasFormat::FloatChannel, model::DomainUsage::Color));
}

// Texel i of every canvas gets a value from `seed` and i.
inline void fill_pattern(model::CanvasStorage& canvas, std::uint32_t seed) {
  std::visit(
      [&](auto& data) {
        std::uint64_t i = 0;
        for (auto& page : data.pages) {
          for (auto& texel : page) {
            const std::uint32_t v = (static_cast<std::uint32_t>(i++) * 2654435761u) ^ seed;
            using T = std::remove_cvref_t<decltype(texel)>;
            if constexpr (std::is_same_v<T, model::Rgba8Texel>) {
              texel = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
            } else if constexpr (std::is_same_v<T, model::Rgba32FTexel>) {
              texel = {float(v & 1023) / 7.0f, -float(v >> 22), 0.25f, 1.0f};
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
              texel = std::uint8_t(v >> 3);
            } else {
              texel = float(v % 4099) / 3.0f;
            }
          }
        }
      },
      canvas.value);
}

// A layer with one patterned canvas per domain of `m`.
inline model::CanvasLayer patterned_layer(const model::Model& m, std::string name, std::int32_t width,
                                          std::int32_t height, std::uint32_t seed) {
  model::CanvasLayer layer;
  layer.name = std::move(name);
  layer.resolution = {width, height};
  for (std::size_t d = 0; d < m.domains.domain_count(); ++d) {
    auto canvas = model::allocate_canvas(m.domains.domain(d)->format, width, height);
    fill_pattern(*canvas, seed + static_cast<std::uint32_t>(d));
    layer.domain_storages.push_back(model::DomainStorage::canvas(std::move(*canvas)));
  }
  return layer;
}

}  // namespace orvel::testing
