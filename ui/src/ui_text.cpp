#include "ui/ui_text.h"

namespace orvel {
namespace {

// Constant-initialised, so a lookup during another object's static initialisation finds
// its cell ready. Building refers to the generated tables; no text is copied.
constinit CatalogueCell ui_cell{[] { return TranslationCatalogue(ui_catalogue_tables()); }};

}  // namespace

std::optional<std::string_view> ui_catalogue_try_translate(std::string_view locale, std::string_view key) {
  return ui_cell.get().lookup(locale, key);
}

std::string ui_text_or_key(std::string_view key, std::initializer_list<Placeholder> values) {
  return ui_cell.text_or_key(key, values);
}

std::string ui_text(std::string_view key) { return ui_text_or_key(key); }

std::string app_text(std::string_view key) { return application_text_or_key(key); }

std::string core_text(std::string_view key) { return core_text_or_key(key); }

}  // namespace orvel
