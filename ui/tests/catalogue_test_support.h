#pragma once
// What the catalogue tests share: the three catalogues' generated tables and plain lookups in
// them (no fallback, no reliance on the order the tables claim).
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/catalogue_tables.h"
#include "ui/ui_text.h"

namespace orvel::testing {

// The placeholder names of a catalogue text, in order.
inline std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> names;
  for (auto at = text.find("%{"); at != std::string_view::npos; at = text.find("%{", at + 2)) {
    const auto end = text.find('}', at);
    if (end == std::string_view::npos) break;
    names.emplace_back(text.substr(at + 2, end - at - 2));
  }
  return names;
}

struct Catalogue {
  const char* name;
  std::span<const CatalogueLocale> (*tables)();
};

inline const Catalogue kCatalogues[] = {
    {"core", core_catalogue_tables},
    {"ui", ui_catalogue_tables},
    {"application", application_catalogue_tables},
};

// The locale's own entries; none when the catalogue lacks the locale.
inline std::span<const CatalogueEntry> entries(const Catalogue& catalogue, std::string_view code) {
  const auto locales = catalogue.tables();
  const auto found =
      std::find_if(locales.begin(), locales.end(), [&](const CatalogueLocale& l) { return l.code == code; });
  return found == locales.end() ? std::span<const CatalogueEntry>() : found->entries;
}

inline const CatalogueEntry* find_entry(std::span<const CatalogueEntry> table, std::string_view key) {
  const auto found = std::find_if(table.begin(), table.end(), [&](const CatalogueEntry& e) { return e.key == key; });
  return found == table.end() ? nullptr : &*found;
}

// The key's text in the locale's own table; none when it has none there.
inline std::optional<std::string_view> text_in(const Catalogue& catalogue, std::string_view code,
                                               std::string_view key) {
  const CatalogueEntry* entry = find_entry(entries(catalogue, code), key);
  return entry ? std::optional<std::string_view>(entry->text) : std::nullopt;
}

}  // namespace orvel::testing
