#include "ui/ui_text.h"

#include "application/translation.h"

namespace orvel {

std::string ui_text(std::string_view key) { return ui_text_or_key(key); }

std::string app_text(std::string_view key) { return application_text_or_key(key); }

}  // namespace orvel
