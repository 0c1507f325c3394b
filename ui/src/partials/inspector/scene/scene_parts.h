#pragma once
// Small builders the scene inspector's files share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "toolkit/frame_output.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/node.h"

namespace orvel::scene_ui {

inline constexpr std::uint16_t kUnit = 0x100;

inline std::string text(std::string_view key, std::initializer_list<Placeholder> values = {}) {
  return ui_text_or_key(key, values);
}

inline FrameOutput send(AppMessage message) {
  return FrameOutput::message(std::make_unique<AppMessage>(std::move(message)));
}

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

inline Node label(std::string_view content) { return Node(std::make_unique<Label>(content)); }

// Text role `role` in text style `style`.
inline Node styled_label(std::string_view content, std::uint8_t role, std::uint8_t style) {
  auto widget = std::make_unique<Label>(content);
  widget->color = ColorRef::text_role(role);
  widget->text_style = style;
  return Node(std::move(widget));
}

}  // namespace orvel::scene_ui
