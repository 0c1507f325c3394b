#pragma once
// Small builders the scene inspector's files share; the plain ones are the export screens'.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "partials/export/export_common.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/node.h"

namespace orvel::scene_ui {

using export_ui::kUnit;
using export_ui::plain_label;
using export_ui::send;
using export_ui::text;

// A row (0) or column (1) with its children at the start of the cross axis.
inline Node flex(std::uint8_t direction, std::string_view id = {}) {
  Node node = Node::container(direction);
  auto& box = static_cast<FlexBox&>(*node.widget);
  box.spacing = SizeRef{0, kUnit};
  box.cross_align = 0;
  node.fill = {1, 0};
  if (!id.empty()) node.with_id(id);
  return node;
}

// Text role `role` in text style `style`.
inline Node styled_label(std::string_view content, std::uint8_t role, std::uint8_t style) {
  auto widget = std::make_unique<Label>(content);
  widget->color = ColorRef::text_role(role);
  widget->text_style = style;
  return Node(std::move(widget));
}

}  // namespace orvel::scene_ui
