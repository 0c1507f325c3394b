/*
 * Checks how a text is found for a locale and key and then shown. A locale code is shortened step
 * by step, a catalogue is asked at each step and English comes last; the text found gets its
 * placeholders filled, or the key itself is shown. Small tables defined here cover the steps, and
 * the shipped catalogues are asked through the free functions. The last tests use threads that
 * switch the locale or race to the first build of a catalogue. The locale belongs to the whole
 * process, so a test that sets it holds a LocaleScope or runs in a child process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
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
  // Copies the text before the test changes it, so declare the scope ahead of the first
  // set_current_locale; declared later, it would restore the changed locale.
  std::string saved = *current_locale();
  ~LocaleScope() { set_current_locale(saved); }
};

using Lookup = std::optional<std::string_view> (*)(std::string_view, std::string_view);

TEST(CutLocaleRegion, DropsTheLastSubtagAndPrivateUseMarkers) {
  struct Case {
    std::string_view code;
    std::optional<std::string_view> cut;
  };
  // One cut drops the last subtag and then any x left at the end: de-CH-x-foo loses foo and then
  // x, and a-x-x-b loses b and both x. A code without a hyphen gives nullopt, while -en is cut at
  // its first character and gives an empty code, which is a different answer.
  const Case cases[] = {
      {"zh-Hans-CN", "zh-Hans"}, {"zh-Hans", "zh"}, {"zh", std::nullopt},
      {"de-CH-x-foo", "de-CH"},  {"", std::nullopt}, {"a-x-x-b", "a"},
      {"-en", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_locale_region(c.code), c.cut) << c.code;
}

// Locales beyond the shipped three, so that every step of a chain can be the one that wins.
constexpr CatalogueEntry kDe[] = {{"a.de", "Deutsch"}};
constexpr CatalogueEntry kDeCh[] = {{"a.both", "Schweiz"}};
constexpr CatalogueEntry kEn[] = {{"a.both", "English both"}, {"a.de", "English de"}, {"a.only_en", "English"}};
constexpr CatalogueEntry kZh[] = {{"a.both", "中文 both"}, {"a.only_zh", "中文"}};
constexpr CatalogueLocale kLocales[] = {{"de", kDe}, {"de-CH", kDeCh}, {"en", kEn}, {"zh", kZh}};

TEST(TranslationCatalogue, LookupFallsBackThroughShorterCodesThenEnglish) {
  const TranslationCatalogue catalogue(kLocales);
  struct Case {
    std::string_view locale, key;
    std::optional<std::string_view> text;
  };
  // Neither zh-Hans-CN nor zh-Hans has a table, so a.only_zh is found at the third code, zh, and
  // a.only_en only when English is asked at the end. de-CH-x-foo gets a.both from de-CH but a.de
  // one step later, from de, ahead of the English text for that key. For ja only English is left,
  // which lacks a.only_zh. Keys must match exactly, case included.
  const Case cases[] = {
      {"zh-Hans-CN", "a.only_zh", "中文"},       {"zh-Hans-CN", "a.only_en", "English"},
      {"zh", "a.both", "中文 both"},             {"de-CH-x-foo", "a.both", "Schweiz"},
      {"de-CH-x-foo", "a.de", "Deutsch"},        {"de-CH-x-foo", "a.only_en", "English"},
      {"", "a.both", "English both"},            {"en", "a.only_en", "English"},
      {"ja", "a.only_zh", std::nullopt},         {"en", "A.both", std::nullopt},
      {"en", "a.both.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(catalogue.lookup(c.locale, c.key), c.text) << c.locale << " " << c.key;

  EXPECT_EQ(catalogue.translate("zh-Hans", "a.only_zh"), std::nullopt);  // translate takes no step
  EXPECT_EQ(catalogue.locale_codes(), (std::vector<std::string_view>{"de", "de-CH", "en", "zh"}));
  EXPECT_EQ(catalogue.locale_entries("fr"), std::nullopt);
  EXPECT_EQ(catalogue.locale_entries("de-CH")->size(), 1u);
}

TEST(Catalogues, LookupsFollowTheChainOverTheShippedTexts) {
  struct Case {
    const char* catalogue;
    Lookup lookup;
    std::string_view locale, key;
    std::optional<std::string_view> text;
  };
  // The two catalogues are separate: blend_modes.multiply is asked of both and found only in the
  // application's. A code with no table of its own, such as de-CH-x-foo or the empty one, ends at
  // the English text.
  const Case cases[] = {
      {"core", translate_key, "ja", "notification.layer.resized", "レイヤーを %{width}x%{height} にリサイズ"},
      {"core", translate_key, "zh", "history.surface.set_symmetry_rotation", "设置UV对称旋转"},
      {"core", translate_key, "de-CH-x-foo", "history.surface.set_symmetry_rotation", "Set UV Symmetry Rotation"},
      {"core", translate_key, "", "history.surface.set_symmetry_rotation", "Set UV Symmetry Rotation"},
      {"core", translate_key, "en", "history.layer.add", "Add Layer"},
      {"core", translate_key, "en", "History.layer.add", std::nullopt},
      {"core", translate_key, "en", "inspector.layer.blend_mode", std::nullopt},
      {"core", translate_key, "ja", "blend_modes.multiply", std::nullopt},
      {"application", application_catalogue_try_translate, "ja", "blend_modes.multiply", "乗算"},
      {"application", application_catalogue_try_translate, "en-GB", "document.notifications.created",
       "New document created successfully"},
      {"application", application_catalogue_try_translate, "en", "inspector.layer.blend_mode", std::nullopt},
      {"application", application_catalogue_try_translate, "en", "keymap_group.action", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.lookup(c.locale, c.key), c.text) << c.catalogue << " " << c.locale << " " << c.key;
  }
}

TEST(FillPlaceholders, ReplacesGivenNamesAndCopiesEverythingElse) {
  struct Case {
    std::string_view text;
    std::vector<Placeholder> values;
    std::string_view filled;
  };
  // Filling is a single pass: an inserted value isn't scanned again, so a name of %{count} stays
  // as it is although count is given too. In the row starting with %%, only the second % opens a
  // known placeholder; the lone signs, bare braces, differently cased name and unclosed end are
  // copied. The order of the values doesn't matter.
  const Case cases[] = {
      {"Layer resized to %{width}x%{height}", {{"width", "2048"}, {"height", "1024"}}, "Layer resized to 2048x1024"},
      {"Layer resized to %{width}x%{height}", {{"width", "2048"}}, "Layer resized to 2048x%{height}"},
      {"Version %{major}.%{minor}.%{patch}", {{"patch", "3"}, {"major", "1"}, {"minor", "20"}}, "Version 1.20.3"},
      {"Layer '%{name}' added", {{"name", "%{count}"}, {"count", "3"}}, "Layer '%{count}' added"},
      {"%{count} B", {{"count", "7"}}, "7 B"},
      {"Set opacity to 100%", {{"count", "3"}}, "Set opacity to 100%"},
      {"settings.keymap.missing_entry", {{"name", "x"}}, "settings.keymap.missing_entry"},
      {"%%{count}% {count} %{Count} %{count", {{"count", "3"}}, "%3% {count} %{Count} %{count"},
      {"导出全部（%{count}）", {{"count", "12"}}, "导出全部（12）"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.values), c.filled) << c.text;
}

TEST(TextOrKey, ShowsTheCurrentLocalesTextOrTheKeyWithPlaceholdersFilled) {
  LocaleScope scope;
  set_current_locale("ja");
  EXPECT_EQ(core_text_or_key("notification.layer.resized", {{"width", "4096"}, {"height", "2048"}}),
            "レイヤーを 4096x2048 にリサイズ");
  EXPECT_EQ(application_text_or_key("document.summary.saved_hours_ago", {{"count", "1"}}), "1時間前に保存");
  EXPECT_EQ(application_text_or_key("settings.keymap.missing_entry", {{"name", "x"}}),
            "settings.keymap.missing_entry");
  EXPECT_EQ(*current_locale(), "ja");  // a first lookup leaves the locale as it was

  // Neither fr-FR nor fr supplies a text, so the English one is filled.
  set_current_locale("fr-FR");
  EXPECT_EQ(application_text_or_key("document.history.redo.many_actions", {{"count", "2"}}),
            "2 actions can be redone");
}

TEST(CurrentLocale, AReaderKeepsItsTextWhileAnotherThreadSetsANewOne) {
  LocaleScope scope;
  set_current_locale("zh");
  // Keeps hold of the text that is current now. Joining the writer before the checks means that
  // the change has surely happened when this is read again.
  const auto held = current_locale();
  std::thread writer([] { set_current_locale("ja"); });
  writer.join();
  EXPECT_EQ(*held, "zh");
  EXPECT_EQ(*current_locale(), "ja");
}

std::atomic<int> builds{0};

// The application's own catalogues, built for the first time while another thread switches
// the language back and forth: every text shown is one of the two languages' own, and the
// built catalogues serve both languages afterwards, whichever was current while they were
// built. Answers the number of wrong texts.
int wrong_texts_around_first_builds() {
  struct Text {
    std::string (*look_up)(std::string_view, std::initializer_list<Placeholder>);
    const char* key;
    const char* ja;
    const char* zh;
  };
  const Text texts[] = {
      {&application_text_or_key, "blend_modes.multiply", "乗算", "正片叠底"},
      {&core_text_or_key, "notification.export.failed", "テクスチャをエクスポートできませんでした", "贴图导出失败"},
  };
  // Sets one of the two expected languages before any thread starts; otherwise a reader running
  // ahead of the switcher could get a text in the earlier locale and count it as wrong.
  set_current_locale("zh");
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    for (int i = 0; !stop; ++i) set_current_locale(i % 2 ? "zh" : "ja");
  });
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        for (const Text& t : texts) {
          const std::string shown = t.look_up(t.key, {});
          if (shown != t.ja && shown != t.zh) ++wrong;
        }
    });
  }
  // The readers finish before stop is set, so the language keeps changing during their lookups.
  // The switcher must be joined before the loop below sets its own locales, or it could change
  // them between the setting and the lookup.
  for (std::thread& r : readers) r.join();
  stop = true;
  switcher.join();
  int failures = wrong.load();
  for (const char* locale : {"ja", "zh"}) {
    set_current_locale(locale);
    for (const Text& t : texts)
      if (t.look_up(t.key, {}) != (std::string_view(locale) == "ja" ? t.ja : t.zh)) ++failures;
  }
  return failures;
}

// In a fresh process, so that no earlier test has built the catalogues.
TEST(CatalogueCellDeathTest, ARealFirstBuildDuringLanguageSwitchesServesEveryLanguage) {
  // This style runs the test program anew for the child; a plain fork would hand on catalogues
  // already built in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(wrong_texts_around_first_builds() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TranslationCatalogue slow_counting_build() {
  builds.fetch_add(1);
  // Keeps the first build open long enough for the second thread to arrive during it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return TranslationCatalogue(kLocales);
}

TEST(CatalogueCell, TwoFirstLookupsAtOnceBuildOnceAndAgree) {
  builds = 0;
  CatalogueCell cell(slow_counting_build);
  std::latch start(2);
  const TranslationCatalogue* seen[2] = {};
  std::optional<std::string_view> texts[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // Takes i by value, since the loop changes it. Each thread writes only its own array elements,
    // and the joins make them visible to the checks below.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &cell.get();
      texts[i] = seen[i]->lookup("zh-Hans", "a.only_zh");
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(texts[0], "中文");
  EXPECT_EQ(texts[1], "中文");
}

}  // namespace
}  // namespace orvel
