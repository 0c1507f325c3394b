#pragma once
// Texts of the user-interface and application catalogues in the current locale; a key
// without a text shows the key itself.
#include <string>
#include <string_view>

namespace orvel {

std::string ui_text(std::string_view key);
std::string app_text(std::string_view key);

}  // namespace orvel
