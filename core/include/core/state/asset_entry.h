#pragma once

#include <cstdint>

#include "core/model/shared.h"

namespace orvel {

// What an asset file holds. Where an optional asset reference is stored as a byte, 255
// marks an empty slot.
enum class AssetKind : std::uint8_t { GrayscaleImage = 0, ColorImage = 1, HdrImage = 2, Toml = 3 };

// One asset of the library; also the reference to an asset wherever one is passed
// around (messages, tool slots, caches). Copies share the name.
struct AssetEntry {
  model::SharedString name;  // the path relative to its directory
  std::uint64_t key = 0;     // the hash of the full path; assets are told apart by it
  AssetKind kind = AssetKind::GrayscaleImage;

  friend bool operator==(const AssetEntry&, const AssetEntry&) = default;
};

}  // namespace orvel
