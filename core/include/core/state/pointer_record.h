#pragma once

#include <cstdint>

#include "core/model/values.h"

namespace orvel {

// Where the pointer was: panel pixels, the panel and the sample's passed-through value.
struct PointerRecord {
  model::Vec2f position{};
  std::uint64_t panel_index = 0;
  float value = 0.0f;
  friend bool operator==(const PointerRecord&, const PointerRecord&) = default;
};

}  // namespace orvel
