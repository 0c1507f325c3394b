/*
 * Wraps the images chosen in the tool slots as brush images and hands them to the tool
 * environment, with one colour image per paint target and the stencil's transform.
 */
#include "core/state/tool/asset_brush_image.h"

#include <cmath>

#include "core/state/asset/tool_slot_inputs.h"

namespace orvel {

// A missing image or one with a zero side gives null, so an AssetBrushImage made here has at least
// one pixel.
std::shared_ptr<const BrushImage> brush_image_of(const SharedAssetImage& image) {
  if (!image || image->width == 0 || image->height == 0) return nullptr;
  return std::make_shared<const AssetBrushImage>(image);
}

void attach_slot_images(ToolEnvironment& environment, const ToolSlotInputs& inputs,
                        std::span<const PaintTarget> targets) {
  environment.tip = brush_image_of(inputs.brush_alpha);
  environment.stencil = brush_image_of(inputs.stencil_influence);
  environment.triplanar_mask = brush_image_of(inputs.triplanar_influence);
  environment.colour_images.clear();
  environment.colour_images.reserve(targets.size());
  // The inputs repeat one image per domain: wrap each distinct image once.
  SharedAssetImage last;
  std::shared_ptr<const BrushImage> wrapped;
  for (const PaintTarget& t : targets) {
    // A domain index beyond the inputs counts as having no image; its null entry still goes in,
    // which keeps colour_images aligned with `targets`.
    const SharedAssetImage image =
        t.domain_index < inputs.paint_color.size() ? inputs.paint_color[t.domain_index] : nullptr;
    // Only neighbours are compared: images A, A, B make two wrappers, while A, B, A make three.
    if (image != last || !wrapped) {
      last = image;
      wrapped = brush_image_of(image);
    }
    environment.colour_images.push_back(wrapped);
  }
  // A panel without a zoom yet has no finite transform: the stencil then stays unmoved.
  model::Mat3f t{};
  bool finite = true;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t r = 0; r < 3; ++r) {
      // Columns are stored one after another, so column 2, row 1 lands at index 7.
      t[3 * c + r] = inputs.view_transform[c][r];
      finite = finite && std::isfinite(t[3 * c + r]);
    }
  environment.stencil_transform = finite ? t : model::kIdentity3;
}

}  // namespace orvel
