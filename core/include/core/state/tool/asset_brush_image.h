#pragma once

// The asset library's converted images as the brush kernels read them, and their place in the
// stroke's environment.

#include <memory>
#include <span>

#include "core/state/asset/asset_cache.h"
#include "core/state/tool/active_tool.h"
#include "core/state/tool/paint_kernel.h"

namespace orvel {

struct ToolSlotInputs;

// Keeps the image alive for as long as a stroke's kernels may sample it.
class AssetBrushImage final : public BrushImage {
 public:
  explicit AssetBrushImage(SharedAssetImage image) : image_(std::move(image)) {}
  std::uint32_t width() const override { return image_->width; }
  std::uint32_t height() const override { return image_->height; }
  float aspect() const override { return image_->aspect; }
  std::uint8_t sample_u8(std::uint32_t x, std::uint32_t y) const override { return image_->texel_byte(x, y); }
  model::Color sample_rgba(std::uint32_t x, std::uint32_t y) const override {
    const auto c = image_->texel_rgba(x, y);
    return {c[0], c[1], c[2], c[3]};
  }

 private:
  SharedAssetImage image_;
};

// None for an absent or empty image (an empty image has no texel to sample).
std::shared_ptr<const BrushImage> brush_image_of(const SharedAssetImage& image);

// Puts the slot images into the environment: the tip, stencil and triplanar mask, and each
// paint target's colour image by its domain. Also takes the stencil transform.
void attach_slot_images(ToolEnvironment& environment, const ToolSlotInputs& inputs,
                        std::span<const PaintTarget> targets);

}  // namespace orvel
