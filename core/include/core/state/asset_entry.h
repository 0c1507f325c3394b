#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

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
  // The file as the scan found it, whose name may not be UTF-8 (the name above is then a
  // lossy copy); none for references read from elsewhere. Not part of the identity.
  std::shared_ptr<const std::filesystem::path> file;

  friend bool operator==(const AssetEntry& a, const AssetEntry& b) {
    return a.name == b.name && a.key == b.key && a.kind == b.kind;
  }
};

}  // namespace orvel
