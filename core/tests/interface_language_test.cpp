/*
 * Checks how the language setting becomes a locale code and how that code is applied. A fixed
 * choice maps straight to its code, while the system choice walks the preferred locales and falls
 * back to "en". Applying passes the code to a setter, which the tests replace with a recorder or
 * leave to the default that changes the process-wide locale.
 */
#include "core/settings/interface_language.h"

#include <gtest/gtest.h>

namespace orvel::settings {
namespace {

TEST(InterfaceLanguage, SystemTakesTheFirstKnownPreferredLanguage) {
  const auto with = [](std::optional<std::string> language) { return PreferredLocale{std::move(language), "XX"}; };
  // Only the first two letters of an entry count, and case matters: "jav" and "zh-Hant-TW" match,
  // "JA" does not. The first entry that matches wins, so French is passed over for Chinese.
  const struct {
    const char* name;
    PreferredLocales locales;
    const char* code;
  } cases[] = {
      {"French, Chinese, English", std::vector{with("fr"), with("zh"), with("en")}, "zh"},
      {"only German", std::vector{with("de")}, "en"},
      {"no list", std::nullopt, "en"},
      {"empty list", std::vector<PreferredLocale>{}, "en"},
      {"entry without language skipped", std::vector{with(std::nullopt), with("ja")}, "ja"},
      {"letters after ja count", std::vector{with("jav"), with("en")}, "ja"},
      {"script and region ignored", std::vector{with("zh-Hant-TW")}, "zh"},
      {"upper case matches nothing", std::vector{with("JA"), with("EN")}, "en"},
      {"one letter", std::vector{with("j"), with("en")}, "en"},
      {"invalid bytes", std::vector{with("\xff" "ja"), with("ja\xff")}, "ja"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interface_locale_code(InterfaceLanguage::System, [&] { return c.locales; }), c.code) << c.name;
  }
}

TEST(InterfaceLanguage, ChosenLanguageIgnoresTheSystem) {
  // Counts the queries, to show that a fixed choice does not even ask the system.
  int asked = 0;
  const auto japanese_system = [&] {
    ++asked;
    return PreferredLocales(std::vector{PreferredLocale{"ja", std::nullopt}});
  };
  EXPECT_EQ(interface_locale_code(InterfaceLanguage::English, japanese_system), "en");
  EXPECT_EQ(interface_locale_code(InterfaceLanguage::Chinese, japanese_system), "zh");
  EXPECT_EQ(interface_locale_code(InterfaceLanguage::Japanese, japanese_system), "ja");
  EXPECT_EQ(asked, 0);
}

TEST(InterfaceLanguage, ApplySetsTheLocaleUnlessTheRecordIsBeingChanged) {
  const SharedSettings settings = make_shared_settings(UserSettings{});
  settings->borrow_mut()->system.language.value = InterfaceLanguage::Japanese;
  std::vector<std::string> set;
  const LocaleServices services{[] { return PreferredLocales(); },
                                [&](std::string_view code) { set.emplace_back(code); }};
  apply_interface_language(settings, services);
  {
    // While this mutable borrow is alive, applying must return without setting anything, so
    // English does not reach the recorder.
    auto hold = settings->borrow_mut();
    hold->system.language.value = InterfaceLanguage::English;
    apply_interface_language(settings, services);
  }
  EXPECT_EQ(set, std::vector<std::string>{"ja"});
}

TEST(InterfaceLanguage, ApplyByDefaultSetsTheCataloguesLocale) {
  // The locale is shared by the whole process, so it is put back at the end for other tests. The
  // check in between is an EXPECT, which lets the restore run even after a failure.
  const std::string saved = *current_locale();
  const SharedSettings settings = make_shared_settings(UserSettings{});
  settings->borrow_mut()->system.language.value = InterfaceLanguage::Chinese;
  apply_interface_language(settings, LocaleServices{});
  EXPECT_EQ(*current_locale(), "zh");
  set_current_locale(saved);
}

}  // namespace
}  // namespace orvel::settings
