/*
 * Gives access to two translation catalogues, core and application, each held in a cell with its
 * own build function. Two functions return the plain lookup result, empty when no text is found,
 * while the *_text_or_key() pair uses the current locale, falls back to the key and fills in
 * placeholders.
 */
#include "application/catalogue_tables.h"
#include "application/translation.h"

namespace orvel {
namespace {

// Building refers to the generated tables; no text is copied.
TranslationCatalogue build_core_catalogue() { return TranslationCatalogue(core_catalogue_tables()); }
TranslationCatalogue build_application_catalogue() {
  return TranslationCatalogue(application_catalogue_tables());
}

// Constant-initialised, so a lookup during another object's static initialisation finds
// its cell ready.
constinit CatalogueCell core_cell{build_core_catalogue};
constinit CatalogueCell application_cell{build_application_catalogue};

}  // namespace

std::string CatalogueCell::text_or_key(std::string_view key, std::initializer_list<Placeholder> values) {
  // Keeping the shared pointer in a local holds the code string alive through the lookup, even if
  // the locale is changed meanwhile.
  const auto locale = current_locale();
  // The fallback key passes through fill_placeholders() as well.
  return fill_placeholders(get().lookup(*locale, key).value_or(key), values);
}

std::optional<std::string_view> translate_key(std::string_view locale, std::string_view key) {
  return core_cell.get().lookup(locale, key);
}

std::optional<std::string_view> application_catalogue_try_translate(std::string_view locale,
                                                                    std::string_view key) {
  return application_cell.get().lookup(locale, key);
}

std::string core_text_or_key(std::string_view key, std::initializer_list<Placeholder> values) {
  return core_cell.text_or_key(key, values);
}

std::string application_text_or_key(std::string_view key, std::initializer_list<Placeholder> values) {
  return application_cell.text_or_key(key, values);
}

}  // namespace orvel
