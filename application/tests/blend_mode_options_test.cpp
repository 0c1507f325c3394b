/*
 * Checks the blend mode choices: their order, separators, values and translated names. Both tests
 * read labels through label_of, which shows an option without text as "|".
 */
#include "application/blend_mode_options.h"

#include <gtest/gtest.h>

#include "application/translation.h"

namespace orvel {
namespace {

// Returns to "en", not to the locale found before, so tests here can count on English afterwards.
struct LocaleGuard {
  explicit LocaleGuard(std::string_view code) { set_current_locale(code); }
  ~LocaleGuard() { set_current_locale("en"); }
};

std::string_view label_of(const ChoiceOption<std::uint8_t>& option) { return option.label.text().value_or("|"); }

TEST(BlendModeChoiceOptions, ListsTheThirteenModesInSixGroups) {
  const LocaleGuard en("en");
  const auto options = blend_mode_choice_options();
  const std::vector<std::string_view> expected = {
      "Mix",         "Interpolate", "|",          "Multiply",   "Screen", "Overlay",    "|",
      "Darken",      "Lighten",     "|",          "Color Dodge", "Color Burn", "|",  "Hard Light",
      "Soft Light",  "|",           "Difference", "Exclusion"};
  ASSERT_EQ(options.size(), expected.size());
  // Counts only options with a label, so separators use up no value: Multiply sits at index 3 but
  // has value 2.
  std::uint8_t next_value = 0;
  for (std::size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(label_of(options[i]), expected[i]) << i;
    EXPECT_EQ(options[i].label.empty(), expected[i] == "|") << i;
    if (!options[i].label.empty()) {
      EXPECT_EQ(options[i].value, next_value++) << i;
    }
  }
  EXPECT_EQ(next_value, 13);
}

TEST(BlendModeChoiceOptions, NamesFollowTheCurrentLocale) {
  const struct {
    std::string_view locale, multiply;
  } cases[] = {{"ja", "乗算"}, {"zh", "正片叠底"}, {"zh-Hans", "正片叠底"}, {"en", "Multiply"}};
  for (const auto& c : cases) {
    const LocaleGuard guard(c.locale);
    const auto options = blend_mode_choice_options();
    EXPECT_EQ(label_of(options.at(3)), c.multiply) << c.locale;
    // The value must stay the same in every locale tested; only the name changes.
    EXPECT_EQ(options[3].value, 2);
  }
}

}  // namespace
}  // namespace orvel
