#include "toolkit/theme.h"

namespace orvel {
namespace {

std::int32_t scaled(const SpacingRef& ref, std::int32_t length) {
  if (!ref) return length;
  const std::int64_t product = std::int64_t{ref->second} * length;
  // Division rounding down, also for negative factors.
  std::int64_t quotient = product / 256;
  if (product % 256 != 0 && product < 0) --quotient;
  return static_cast<std::int32_t>(ref->first + quotient);
}

}  // namespace

bool Theme::is_dark() const {
  const ShadedColor c = shaded_color(kBaseSurface, 0);
  return int{c.r} + c.g + c.b < 384;
}

std::uint8_t Theme::class_tier(std::uint8_t text_class) { return text_class < 2 ? 0 : 1; }

std::uint8_t Theme::size_tier(std::uint8_t value) {
  static constexpr std::uint8_t kTiers[4] = {2, 0, 0, 1};
  return kTiers[value % 4];
}

std::uint8_t Theme::class_scale_index(std::uint8_t text_class) {
  static constexpr std::uint8_t kIndex[4] = {0, 1, 2, 2};
  return text_class < 4 ? kIndex[text_class] : 1;
}

std::int32_t Theme::base_spacing(SpacingRef ref) const { return scaled(ref, base_spacing_length()); }

std::int32_t Theme::stepped_spacing(SpacingRef ref) const {
  return scaled(ref, stepped_spacing_length());
}

}  // namespace orvel
