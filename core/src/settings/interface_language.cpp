/*
 * Turns the language setting into one of the locale codes "en", "ja" or "zh" and hands it to the
 * host's locale service. The host's preferred locales are queried only when the setting is System.
 */
#include "core/settings/interface_language.h"

#include "base/utf8.h"

namespace orvel::settings {

std::string_view interface_locale_code(InterfaceLanguage language,
                                       const std::function<PreferredLocales()>& preferred_locales) {
  switch (language) {
    case InterfaceLanguage::English: return "en";
    case InterfaceLanguage::Japanese: return "ja";
    case InterfaceLanguage::Chinese: return "zh";
    case InterfaceLanguage::System: break;
  }
  const PreferredLocales locales = preferred_locales ? preferred_locales() : std::nullopt;
  if (!locales) return "en";
  // The host's order decides and unsupported languages are passed over: "fr" then "zh-TW" gives
  // "zh". The match is case-sensitive.
  for (const PreferredLocale& locale : *locales) {
    if (!locale.language) continue;
    // Only the first two bytes of the language count; region and script are ignored.
    const std::string language_text = utf8_lossy(*locale.language);
    for (const std::string_view code : {"ja", "zh", "en"}) {
      if (language_text.starts_with(code)) return code;
    }
  }
  return "en";
}

void apply_interface_language(const SharedSettings& settings, const LocaleServices& services) {
  auto hold = settings->try_borrow();
  // Settings that cannot be borrowed now leave the current locale unchanged.
  if (!hold) return;
  const std::string_view code =
      interface_locale_code((*hold)->system.language.value, services.preferred_locales);
  // The borrow is still held while this callback runs.
  if (services.set_current_locale) services.set_current_locale(code);
}

}  // namespace orvel::settings
