#pragma once

#include <memory>
#include <tuple>
#include <vector>

#include "core/model/guarded_cell.h"
#include "core/model/record_identity.h"
#include "core/model/shared.h"
#include "core/model/values.h"
#include "record/schema.h"

namespace orvel::model {

// The GPU objects the viewport makes for one reference image the first time it draws it;
// destroying the object releases them.
class ReferenceImageGpuCache {
 public:
  virtual ~ReferenceImageGpuCache() = default;
};

// A reference's run-time slot for its GPU cache, behind a single-thread borrow cell. Never
// stored: a copy starts empty (the viewport makes its own), and any two slots compare equal.
class ReferenceGpuCacheCell {
 public:
  using Cell = GuardedCell<std::unique_ptr<ReferenceImageGpuCache>>;

  ReferenceGpuCacheCell() = default;
  ReferenceGpuCacheCell(const ReferenceGpuCacheCell&) {}
  ReferenceGpuCacheCell(ReferenceGpuCacheCell&&) noexcept = default;
  ReferenceGpuCacheCell& operator=(const ReferenceGpuCacheCell&) {
    clear();
    return *this;
  }
  ReferenceGpuCacheCell& operator=(ReferenceGpuCacheCell&&) noexcept = default;

  Cell& cell() { return cell_; }
  const Cell& cell() const { return cell_; }
  bool empty() const { return *cell_.borrow() == nullptr; }
  // Drops the cache; stops the program when the cell is borrowed.
  void clear() { cell_.borrow_mut()->reset(); }

  friend bool operator==(const ReferenceGpuCacheCell&, const ReferenceGpuCacheCell&) { return true; }

 private:
  Cell cell_;
};

// A reference image on the reference board. Its pixels are a list of records, not a blob.
struct ImageReference {
  static constexpr std::string_view record_name = "ImageReference";

  SharedString name;
  std::vector<U8Color> pixels;  // width x height, rows in order
  UVec2 resolution{};
  bool visible = true;
  Vec2f position{0, 0};
  float scale = 1.0f;
  ReferenceGpuCacheCell gpu_cache;  // run time only
  RecordIdentity identity;          // run time only

  static constexpr auto fields() {
    return std::tuple{field("name", &ImageReference::name), field("pixels", &ImageReference::pixels),
                      field("resolution", &ImageReference::resolution),
                      field("visible", &ImageReference::visible),
                      field("position", &ImageReference::position),
                      field("scale", &ImageReference::scale)};
  }
  friend bool operator==(const ImageReference&, const ImageReference&) = default;
};

struct ReferencesContainer {
  static constexpr std::string_view record_name = "ReferencesContainer";

  std::vector<ImageReference> images;

  static constexpr auto fields() { return std::tuple{field("images", &ReferencesContainer::images)}; }
  friend bool operator==(const ReferencesContainer&, const ReferencesContainer&) = default;
};

}  // namespace orvel::model
