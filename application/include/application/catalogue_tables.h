#pragma once

#include <span>

#include "application/translation.h"

namespace orvel {

// The compiled-in contents of the core and application catalogues, generated at build time
// from src/localisation/*_catalogue.toml: locales sorted by code, each locale's entries
// sorted by key. The catalogues are built over these; screens use the lookups of
// translation.h. The user-interface catalogue is the ui module's (ui/ui_text.h).
std::span<const CatalogueLocale> core_catalogue_tables();
std::span<const CatalogueLocale> application_catalogue_tables();

}  // namespace orvel
