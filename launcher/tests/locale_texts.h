#pragma once
// Whether a laid-out view speaks one language: the texts of its text nodes checked against
// that locale's catalogues.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/node.h"
#include "toolkit/painter.h"

namespace orvel::testing {

// The texts of the tree's text nodes (labels and text blocks), in tree order.
std::vector<std::string> shown_texts(Node& root);
// Those, then every text painting the tree draws: the ones widgets paint themselves too
// (a closed drop-down's choice, a switch's state, a drag field's value, a text field).
std::vector<std::string> shown_texts(Node& root, ResourceDatabase& resources, const Theme* theme);

// The texts that do not come from `locale`. A text passes when it is one of the texts of
// the locale's three catalogues (a placeholder standing for a value that passes), holds no
// Latin letter (numbers, sizes), is a key binding made of the locale's texts and key names
// joined by "+", or is one of `kept` (names the document gives, terms every locale keeps).
// An English text with a translation is never passed, nor a key shown in place of a text.
std::vector<std::string> texts_not_in_locale(const std::vector<std::string>& texts, std::string_view locale,
                                             std::span<const std::string_view> kept);

}  // namespace orvel::testing
