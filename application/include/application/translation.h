#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// The process-wide interface locale ("en" until set). Any thread may read or set it; a
// reader keeps the text it got valid even when another thread sets a new one meanwhile.
std::shared_ptr<const std::string> current_locale();
void set_current_locale(std::string_view code);

// One fallback step: the code cut before its last "-", with trailing "-x" pairs removed
// ("de-CH-x-foo" -> "de-CH", "zh-Hans" -> "zh"); none when the code holds no "-".
// The result is a part of `locale`; nothing is copied.
std::optional<std::string_view> cut_locale_region(std::string_view locale);

struct Placeholder {
  std::string_view name;
  std::string_view value;
};

struct CatalogueEntry {
  std::string_view key;
  std::string_view text;
};

// One locale's texts: entries sorted by key in ascending byte order, no key twice.
struct CatalogueLocale {
  std::string_view code;
  std::span<const CatalogueEntry> entries;
};

// Per locale code, a table from localisation key to text. It refers to constant tables
// (normally the generated ones of catalogue_tables.h) and copies no text; lookups allocate
// nothing. Read-only, so any thread may use it.
class TranslationCatalogue {
 public:
  // `locales` sorted by code, each sorted as CatalogueLocale says; both must outlive the
  // catalogue.
  explicit TranslationCatalogue(std::span<const CatalogueLocale> locales) : locales_(locales) {}

  // The locale codes in ascending byte order.
  std::vector<std::string_view> locale_codes() const;

  // All entries of exactly this locale, or none when the catalogue has no such locale.
  std::optional<std::span<const CatalogueEntry>> locale_entries(std::string_view locale) const;

  // The text of the key in exactly this locale, or none. Keys match byte for byte.
  std::optional<std::string_view> translate(std::string_view locale, std::string_view key) const;

  // The text of the key in the locale, else in its shortened codes (cut_locale_region),
  // else in "en"; none when no locale of that chain holds the key.
  std::optional<std::string_view> lookup(std::string_view locale, std::string_view key) const;

 private:
  std::span<const CatalogueLocale> locales_;
};

// A process-wide catalogue, built by the first get() on whichever thread comes first; a
// get() that finds the build running elsewhere waits for it. Later gets read without locks.
// A catalogue is never rebuilt or released.
class CatalogueCell {
 public:
  using Builder = TranslationCatalogue (*)();
  explicit constexpr CatalogueCell(Builder builder) : builder_(builder) {}

  const TranslationCatalogue& get() {
    std::call_once(built_, [this] { catalogue_.emplace(builder_()); });
    return *catalogue_;
  }

  // The key's text in the current locale (with the fallback chain), or the key itself;
  // then the placeholders filled.
  std::string text_or_key(std::string_view key, std::initializer_list<Placeholder> values);

 private:
  Builder builder_;
  std::once_flag built_;
  std::optional<TranslationCatalogue> catalogue_;
};

// The core and application catalogues' lookups (the user-interface catalogue's is in
// ui/ui_text.h): the key's text along the locale's fallback chain, as a reference to the
// compiled-in text, or none. The first lookup of a catalogue builds it. Any thread; any
// text as locale and key.
std::optional<std::string_view> translate_key(std::string_view locale, std::string_view key);
std::optional<std::string_view> application_catalogue_try_translate(std::string_view locale,
                                                                    std::string_view key);

// The text with every "%{name}" whose name is given replaced by its value. Other
// placeholders stay as written, everything else is copied, and values are not scanned
// again (a value holding "%{name}" is inserted as it is).
std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values);
inline std::string fill_placeholders(std::string_view text, std::initializer_list<Placeholder> values) {
  return fill_placeholders(text, std::span(values.begin(), values.size()));
}

// What every screen shows for a key: its text in the current locale (with the fallback
// chain), or the key itself when no locale has one; then the placeholders filled.
std::string core_text_or_key(std::string_view key, std::initializer_list<Placeholder> values = {});
std::string application_text_or_key(std::string_view key, std::initializer_list<Placeholder> values = {});

}  // namespace orvel
