/*
 * Arranges reference images in a nearly square grid, filled row by row, and lays all of them out
 * again whenever one is added.
 */
#include "core/model/reference_layout.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace orvel::model {

void lay_out_references(ReferencesContainer& references) {
  std::vector<ImageReference>& images = references.images;
  const std::size_t n = images.size();
  if (n == 0) return;
  const auto columns =
      static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<float>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    ImageReference& r = images[i];
    const float column = static_cast<float>(i % columns), row = static_cast<float>(i / columns);
    const float width = static_cast<float>(r.resolution[0]), height = static_cast<float>(r.resolution[1]);
    // The cell size comes from the image's own scaled size plus a gap. Five images make 3 columns,
    // so index 4 has column 1 and row 1; at 200 x 100 and scale 1 it lands on (300, 200).
    r.position = {(width * r.scale + 100.0f) * column, (height * r.scale + 100.0f) * row};
  }
  // The caches hold vertex buffers at the old positions.
  for (ImageReference& r : images) r.gpu_cache.clear();
}

void add_reference_image(ReferencesContainer& references, ImageReference reference) {
  references.images.push_back(std::move(reference));
  lay_out_references(references);
}

}  // namespace orvel::model
