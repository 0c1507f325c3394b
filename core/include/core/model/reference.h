#pragma once

#include <tuple>
#include <vector>

#include "core/model/schema.h"
#include "core/model/shared.h"
#include "core/model/values.h"

namespace orvel::model {

// A reference image on the reference board. Its pixels are a list of records, not a blob.
struct ImageReference {
  static constexpr std::string_view record_name = "ImageReference";

  SharedString name;
  std::vector<U8Color> pixels;  // width x height, rows in order
  UVec2 resolution{};
  bool visible = true;
  Vec2f position{0, 0};
  float scale = 1.0f;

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
