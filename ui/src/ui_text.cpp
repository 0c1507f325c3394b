#include "ui/ui_text.h"

#include "application/translation.h"

namespace orvel {

std::string ui_text(std::string_view key) {
  return std::string(ui_catalogue_try_translate(*current_locale(), key).value_or(key));
}

std::string app_text(std::string_view key) {
  return std::string(application_catalogue_try_translate(*current_locale(), key).value_or(key));
}

}  // namespace orvel
