#pragma once

#include <span>

#include "application/translation.h"

namespace orvel {

// The compiled-in contents of the three catalogues, generated at build time from
// src/localisation/*_catalogue.toml: locales sorted by code, each locale's entries sorted
// by key. The catalogues are built over these; screens use the lookups of translation.h.
std::span<const CatalogueLocale> core_catalogue_tables();
std::span<const CatalogueLocale> ui_catalogue_tables();
std::span<const CatalogueLocale> application_catalogue_tables();

}  // namespace orvel
