#pragma once
// The user-interface catalogue (texts of the setup, import, warning, inspector, status,
// export and asset screens) and the texts of all three catalogues in the current locale;
// a key without a text shows the key itself.
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "application/translation.h"

namespace orvel {

// The catalogue's compiled-in contents, generated at build time from
// src/localisation/ui_catalogue.toml (sorted as catalogue_tables.h says).
std::span<const CatalogueLocale> ui_catalogue_tables();

// The key's text along the locale's fallback chain, or none; the first lookup builds the
// catalogue. Any thread; any text as locale and key.
std::optional<std::string_view> ui_catalogue_try_translate(std::string_view locale, std::string_view key);

// The key's text in the current locale, or the key itself; then the placeholders filled.
std::string ui_text_or_key(std::string_view key, std::initializer_list<Placeholder> values = {});

std::string ui_text(std::string_view key);
std::string app_text(std::string_view key);
std::string core_text(std::string_view key);

}  // namespace orvel
