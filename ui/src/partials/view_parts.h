#pragma once
// Small builders several views share: the theme unit, texts of the UI catalogue and labels.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "application/translation.h"
#include "toolkit/label.h"
#include "toolkit/node.h"
#include "ui/ui_text.h"

namespace orvel::view_parts {

// 1.0 of a theme unit.
inline constexpr std::uint16_t kUnit = 0x100;

inline std::string text(std::string_view key, std::initializer_list<Placeholder> values = {}) {
  return ui_text_or_key(key, values);
}

inline Node plain_label(std::string_view content) { return Node(std::make_unique<Label>(content)); }

// Text role `role` in text style `style`.
inline Node styled_label(std::string_view content, std::uint8_t role, std::uint8_t style) {
  auto widget = std::make_unique<Label>(content);
  widget->color = ColorRef::text_role(role);
  widget->text_style = style;
  return Node(std::move(widget));
}

// Text tone 1 in text style 1.
inline Node secondary_label(std::string_view content) { return styled_label(content, 1, 1); }

}  // namespace orvel::view_parts
