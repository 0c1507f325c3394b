#include "scene_images.h"

#include <fmt/format.h>

#include <new>

#include "../image/decoded_image.h"
#include "base/siphash.h"
#include "dedadida/fbx/fbx_import.h"
#include "dedadida/image_load.h"
#include "dedadida/import_budget.h"

namespace orvel {

namespace {

// Why an image whose decode failed gives none.
std::string failure_reason(std::span<const std::uint8_t> bytes, const image::ImageSize& asked,
                           const ImportBudget* budget) {
  using Bound = image::ImageSize::Bound;
  switch (asked.refused_by) {
    case Bound::Allowance:
      if (budget) return budget->image_refusal(asked.bytes);
      [[fallthrough]];
    case Bound::Image:
      return fmt::format("it is too large: {} x {} pixels need {}, more than the {} one image may take", asked.width,
                         asked.height, format_byte_count(asked.bytes), format_byte_count(asked.limit));
    case Bound::Pixels:
      return fmt::format("it is too large: {} x {} pixels, more than the {} one image may have", asked.width,
                         asked.height, asked.limit);
    case Bound::None: break;
  }
  if (auto name = image::unsupported_format_name(bytes)) return fmt::format("{} images are not supported", *name);
  return "its bytes could not be decoded";
}

}  // namespace

SceneImages::SceneImages(std::vector<LoadedImage>& textures, ImportBudget* budget)
    : textures_(textures), budget_(budget) {}

Result<std::size_t, std::string> SceneImages::add(std::span<const std::uint8_t> bytes, std::string name,
                                                  SceneImageForm form) {
  // Two independent 64-bit hashes and the length name the content.
  SipHasher13 second(0x6f7276656c2d696dull, 0x616765732d6b6579ull);
  second.write(bytes.data(), bytes.size());
  const Key key{siphash13(bytes.data(), bytes.size()), second.finish(), bytes.size(), form};
  if (auto seen = seen_.find(key); seen != seen_.end()) return seen->second;
  auto outcome = decode(bytes, std::move(name), form);
  seen_.emplace(key, outcome);
  return outcome;
}

Result<std::size_t, std::string> SceneImages::decode(std::span<const std::uint8_t> bytes, std::string name,
                                                     SceneImageForm form) {
  const image::DecodeAllowance allowance(budget_ ? budget_->image_bytes_left() : UINT64_MAX);
  try {
    auto image = form == SceneImageForm::Rgba8 ? decode_embedded_image(bytes, std::move(name))
                                               : decode_texture_image(bytes, std::move(name));
    if (!image) return Err{failure_reason(bytes, allowance.last(), budget_)};
    const std::uint64_t kept = image->stored_bytes();
    if (budget_ && !budget_->charge_image(kept)) return Err{budget_->image_refusal(kept)};
    textures_.push_back(std::move(*image));
    return textures_.size() - 1;
  } catch (const std::bad_alloc&) {
    const image::ImageSize& asked = allowance.last();
    if (asked.width == 0) return Err{std::string("there was not enough memory to decode it")};
    return Err{fmt::format("there was not enough memory for its {} x {} pixels ({})", asked.width, asked.height,
                           format_byte_count(asked.bytes))};
  }
}

}  // namespace orvel
