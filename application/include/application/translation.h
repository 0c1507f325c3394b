#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace orvel {

// The process-wide interface locale ("en" until set). Any thread may read it; a reader
// keeps the text it got valid even when another thread sets a new one meanwhile.
std::shared_ptr<const std::string> current_locale();
void set_current_locale(std::string_view code);

// One fallback step: the code cut before its last "-", with trailing "-x" pairs removed
// ("de-CH-x-foo" -> "de-CH", "zh-Hans" -> "zh"); none when the code holds no "-".
std::optional<std::string_view> cut_locale_region(std::string_view locale);

// Per locale code, a table from localisation key to text. Keys, texts and codes refer to
// constant text compiled into the program; nothing is copied.
class TranslationCatalogue {
 public:
  using Entry = std::pair<std::string_view, std::string_view>;  // key, text

  // Adds the locale's table; a repeated key keeps its latest text.
  void add_locale(std::string_view code, std::initializer_list<Entry> entries);

  // The text of the key in exactly this locale, or none.
  std::optional<std::string_view> translate(std::string_view locale, std::string_view key) const;

  // The text of the key in the locale, else in its shortened codes, else in "en".
  std::optional<std::string_view> lookup(std::string_view locale, std::string_view key) const;

 private:
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::string_view>>
      locales_;
};

// The application catalogue (document texts among others), built on first use by
// whichever thread looks it up first; read without locks afterwards.
std::optional<std::string_view> application_catalogue_try_translate(std::string_view locale,
                                                                    std::string_view key);

// The key's application-catalogue text in the current locale, or the key itself when no
// locale of the fallback chain has one.
std::string application_text_or_key(std::string_view key);

}  // namespace orvel
