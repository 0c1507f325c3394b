/*
 * Builds the choice list of blend modes, labelled in the current locale, with separators between
 * groups. The position of a key in the table is the value its option carries, so reordering the
 * table changes what a choice means.
 */
#include "application/blend_mode_options.h"

#include <array>
#include <string_view>

#include "application/translation.h"

namespace orvel {
namespace {

// In blend-mode index order.
constexpr std::array<std::string_view, 13> kBlendModeKeys = {
    "blend_modes.mix",         "blend_modes.interpolate", "blend_modes.multiply",   "blend_modes.screen",
    "blend_modes.overlay",     "blend_modes.darken",      "blend_modes.lighten",    "blend_modes.color_dodge",
    "blend_modes.color_burn",  "blend_modes.hard_light",  "blend_modes.soft_light", "blend_modes.difference",
    "blend_modes.exclusion",
};

// The last mode of each group but the last one.
constexpr bool ends_group(std::size_t mode) { return mode == 1 || mode == 4 || mode == 6 || mode == 8 || mode == 10; }

}  // namespace

std::vector<ChoiceOption<std::uint8_t>> blend_mode_choice_options() {
  std::vector<ChoiceOption<std::uint8_t>> options;
  // 13 modes and 5 separators, one for each mode that ends_group() accepts.
  options.reserve(18);
  const auto locale = current_locale();
  for (std::size_t mode = 0; mode < kBlendModeKeys.size(); ++mode) {
    const std::string_view key = kBlendModeKeys[mode];
    // A mode without a translation shows its key.
    const std::string_view label = application_catalogue_try_translate(*locale, key).value_or(key);
    options.push_back(ChoiceOption<std::uint8_t>::static_text(label, static_cast<std::uint8_t>(mode)));
    // The separator follows the mode that closes a group, so the first lies between interpolate
    // (1) and multiply (2).
    if (ends_group(mode)) options.push_back(ChoiceOption<std::uint8_t>::separator());
  }
  return options;
}

}  // namespace orvel
