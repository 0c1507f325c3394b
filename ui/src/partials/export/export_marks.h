#pragma once
// The colour mark of an exported channel: red, green, blue, then grey for alpha.
#include <array>
#include <cstdint>
#include <memory>

#include "toolkit/containers.h"
#include "toolkit/node.h"

namespace orvel::export_ui {

// RGBA with red in the lowest byte.
inline constexpr std::array<std::uint32_t, 4> kChannelColours{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u};

inline Node channel_mark(std::size_t channel) {
  auto mark = std::make_unique<Separator>();
  mark->vertical = true;
  mark->extend = false;
  mark->color = ColorRef::rgba(kChannelColours[channel < 4 ? channel : 3]);
  mark->thickness = SizeRef{256, 0x100};
  mark->length = SizeRef{0, 0};
  return Node(std::move(mark));
}

}  // namespace orvel::export_ui
