#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/translation.h"
#include "core/settings/user_settings.h"

namespace orvel::settings {

// One entry of the operating system's preferred locales; either text may be absent.
struct PreferredLocale {
  std::optional<std::string> language;
  std::optional<std::string> country;
};

// The preferred locales in order, or nothing when the system gives no list.
using PreferredLocales = std::optional<std::vector<PreferredLocale>>;

// What the interface language needs from its neighbours: the platform's preferred
// locales (asked only for the System setting) and the catalogues' current-locale setter,
// which is the process-wide one unless a test puts its own in.
struct LocaleServices {
  std::function<PreferredLocales()> preferred_locales;
  std::function<void(std::string_view code)> set_current_locale = ::orvel::set_current_locale;
};

// The locale code ("en", "ja" or "zh") for a language setting. For System, the first
// preferred locale whose language text begins with "ja", "zh" or "en" (case-sensitive)
// decides; "en" when none does or there is no list.
std::string_view interface_locale_code(InterfaceLanguage language,
                                       const std::function<PreferredLocales()>& preferred_locales);

// Sets the catalogues' current locale from the record's `language` key. Does nothing
// while the record is held for writing. Main thread only.
void apply_interface_language(const SharedSettings& settings, const LocaleServices& services);

}  // namespace orvel::settings
