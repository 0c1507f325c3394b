// Completeness of the translated catalogues: every English key has a real text in each
// translated locale, carrying the English text's placeholders.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_test_support.h"
#include "toolkit/font_set.h"
#include "toolkit/text_layout.h"

namespace orvel {
namespace {

// Locales whose texts are complete; a locale joins once all three catalogues are written.
const std::string_view kTranslatedLocales[] = {"ja", "zh"};

// Texts that stay English: the other locales reach them through the fallback.
constexpr std::string_view kEnglishOnly = "status.exact";

using testing::entries;
using testing::find_entry;
using testing::kCatalogues;
using testing::placeholders;

TEST(CatalogueTranslation, EveryKeyHasATextWithTheEnglishPlaceholders) {
  for (const auto locale : kTranslatedLocales) {
    for (const auto& catalogue : kCatalogues) {
      SCOPED_TRACE(std::string(catalogue.name) + " " + std::string(locale));
      const auto translated = entries(catalogue, locale);
      std::size_t missing = 0;
      for (const auto& english : entries(catalogue, "en")) {
        const auto* entry = find_entry(translated, english.key);
        if (english.key == kEnglishOnly) {
          EXPECT_EQ(entry, nullptr) << english.key;
          continue;
        }
        if (entry == nullptr) {
          ++missing;
          ADD_FAILURE() << "no text for " << english.key;
          continue;
        }
        EXPECT_FALSE(entry->text.empty()) << english.key;
        EXPECT_NE(entry->text, entry->key) << english.key;
        EXPECT_EQ(placeholders(entry->text), placeholders(english.text)) << english.key;
      }
      EXPECT_EQ(missing, 0u);
    }
  }
}

// Glyph ids the shaper gave a text that the face has no glyph for (id 0).
std::size_t missing_glyphs(const FontScale& font, std::string_view text) {
  std::size_t missing = 0;
  for (const auto& line : layout_text(font, text, false, 0.0).lines) {
    missing += static_cast<std::size_t>(
        std::count_if(line.glyphs.begin(), line.glyphs.end(), [](const ShapedGlyph& g) { return g.glyph_id == 0; }));
  }
  return missing;
}

TEST(CatalogueTranslation, EveryTextShapesWithTheEmbeddedFont) {
  const auto font = compute_font_scale(load_embedded_font_set(), 13 * 256, 1.0f);
  // A private-use character: the check must see a glyph the face lacks.
  ASSERT_GT(missing_glyphs(font, "\uE000"), 0u);
  for (const auto locale : kTranslatedLocales) {
    for (const auto& catalogue : kCatalogues) {
      for (const auto& entry : entries(catalogue, locale)) {
        EXPECT_EQ(missing_glyphs(font, entry.text), 0u) << catalogue.name << " " << locale << " " << entry.key;
      }
    }
  }
}

}  // namespace
}  // namespace orvel
