#include "application/catalogue_tables.h"
#include "application/translation.h"

namespace orvel {
namespace {

// Building refers to the generated tables; no text is copied.
TranslationCatalogue build_core_catalogue() { return TranslationCatalogue(core_catalogue_tables()); }
TranslationCatalogue build_ui_catalogue() { return TranslationCatalogue(ui_catalogue_tables()); }
TranslationCatalogue build_application_catalogue() {
  return TranslationCatalogue(application_catalogue_tables());
}

// Constant-initialised, so a lookup during another object's static initialisation finds
// its cell ready.
constinit CatalogueCell core_cell{build_core_catalogue};
constinit CatalogueCell ui_cell{build_ui_catalogue};
constinit CatalogueCell application_cell{build_application_catalogue};

std::string text_or_key(CatalogueCell& cell, std::string_view key, std::initializer_list<Placeholder> values) {
  const auto locale = current_locale();
  return fill_placeholders(cell.get().lookup(*locale, key).value_or(key), values);
}

}  // namespace

std::optional<std::string_view> translate_key(std::string_view locale, std::string_view key) {
  return core_cell.get().lookup(locale, key);
}

std::optional<std::string_view> ui_catalogue_try_translate(std::string_view locale, std::string_view key) {
  return ui_cell.get().lookup(locale, key);
}

std::optional<std::string_view> application_catalogue_try_translate(std::string_view locale,
                                                                    std::string_view key) {
  return application_cell.get().lookup(locale, key);
}

std::string core_text_or_key(std::string_view key, std::initializer_list<Placeholder> values) {
  return text_or_key(core_cell, key, values);
}

std::string ui_text_or_key(std::string_view key, std::initializer_list<Placeholder> values) {
  return text_or_key(ui_cell, key, values);
}

std::string application_text_or_key(std::string_view key, std::initializer_list<Placeholder> values) {
  return text_or_key(application_cell, key, values);
}

}  // namespace orvel
