#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "application/translation.h"

namespace orvel {
namespace {

// Restores the process-wide locale after a test changes it.
struct LocaleScope {
  std::string saved = *current_locale();
  ~LocaleScope() { set_current_locale(saved); }
};

TEST(CutLocaleRegion, DropsTheLastSubtagAndPrivateUseMarkers) {
  struct Case {
    std::string_view code;
    std::optional<std::string_view> cut;
  };
  const Case cases[] = {
      {"zh-Hans-CN", "zh-Hans"}, {"zh-Hans", "zh"}, {"zh", std::nullopt},
      {"de-CH-x-foo", "de-CH"},  {"", std::nullopt}, {"a-x-x-b", "a"},
      {"-en", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_locale_region(c.code), c.cut) << c.code;
}

TEST(TranslationCatalogue, LookupFallsBackThroughShorterCodesThenEnglish) {
  TranslationCatalogue catalogue;
  catalogue.add_locale("en", {{"a.only_en", "English"}, {"a.both", "English both"}});
  catalogue.add_locale("zh", {{"a.only_zh", "中文"}, {"a.both", "中文 both"}});
  catalogue.add_locale("de-CH", {{"a.both", "Schweiz"}});

  EXPECT_EQ(catalogue.lookup("zh-Hans-CN", "a.only_zh"), "中文");
  EXPECT_EQ(catalogue.lookup("zh-Hans-CN", "a.only_en"), "English");
  EXPECT_EQ(catalogue.lookup("zh", "a.both"), "中文 both");
  EXPECT_EQ(catalogue.lookup("de-CH-x-foo", "a.both"), "Schweiz");
  EXPECT_EQ(catalogue.lookup("", "a.both"), "English both");
  EXPECT_EQ(catalogue.lookup("ja", "a.only_zh"), std::nullopt);
  EXPECT_EQ(catalogue.lookup("en", "A.both"), std::nullopt);  // keys match byte for byte
  EXPECT_EQ(catalogue.translate("zh-Hans", "a.only_zh"), std::nullopt);
}

TEST(ApplicationCatalogue, DocumentNotificationsHaveATextInEveryLocale) {
  const std::string_view keys[] = {"document.notifications.created", "document.notifications.loaded",
                                   "document.notifications.opened", "document.notifications.saved"};
  for (auto key : keys) {
    const auto en = application_catalogue_try_translate("en", key);
    ASSERT_TRUE(en) << key;
    for (std::string_view locale : {"ja", "zh"}) {
      const auto text = application_catalogue_try_translate(locale, key);
      ASSERT_TRUE(text) << locale << " " << key;
      EXPECT_NE(*text, *en) << locale << " " << key;
    }
  }
  EXPECT_EQ(application_catalogue_try_translate("en", "document.notifications.saved"),
            "Document saved successfully");
  EXPECT_EQ(application_catalogue_try_translate("en-GB", "document.notifications.created"),
            "New document created successfully");
  EXPECT_EQ(application_catalogue_try_translate("en", "inspector.layer.blend_mode"), std::nullopt);
}

TEST(ApplicationCatalogue, TextOrKeyUsesTheCurrentLocale) {
  LocaleScope scope;
  set_current_locale("ja");
  EXPECT_EQ(application_text_or_key("document.notifications.opened"),
            *application_catalogue_try_translate("ja", "document.notifications.opened"));
  EXPECT_EQ(*current_locale(), "ja");  // a lookup leaves the locale as it was
  EXPECT_EQ(application_text_or_key("settings.keymap.missing_entry"), "settings.keymap.missing_entry");
  set_current_locale("fr-FR");
  EXPECT_EQ(application_text_or_key("document.notifications.loaded"), "Document loaded successfully");
}

TEST(CurrentLocale, AReaderKeepsItsTextWhileAnotherThreadSetsANewOne) {
  LocaleScope scope;
  set_current_locale("zh");
  const auto held = current_locale();
  std::thread writer([] { set_current_locale("ja"); });
  writer.join();
  EXPECT_EQ(*held, "zh");
  EXPECT_EQ(*current_locale(), "ja");
}

}  // namespace
}  // namespace orvel
