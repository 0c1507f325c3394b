#pragma once
// Small builders the export screens share.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "toolkit/containers.h"
#include "toolkit/frame_output.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/node.h"

namespace orvel::export_ui {

// 1.0 of a theme unit.
inline constexpr std::uint16_t kUnit = 0x100;

inline std::string text(std::string_view key, std::initializer_list<Placeholder> values = {}) {
  return ui_text_or_key(key, values);
}

inline FrameOutput send(AppMessage message) {
  return FrameOutput::message(std::make_unique<AppMessage>(std::move(message)));
}

inline Node grown(Node node, std::uint8_t x, std::uint8_t y) {
  node.fill = {x, y};
  return node;
}

// A row (kind 0) or column (kind 1); `gap` in 1/256 of the spacing unit, none the default.
inline Node flex(std::uint8_t kind, std::optional<std::uint16_t> gap = std::nullopt) {
  Node node = Node::container(kind);
  if (gap) static_cast<FlexBox&>(*node.widget).spacing = SizeRef{0, *gap};
  return node;
}

inline Node plain_label(std::string_view content) { return Node(std::make_unique<Label>(content)); }

// Text tone 1 in text style 1.
inline Node secondary_label(std::string_view content) {
  auto label = std::make_unique<Label>(content);
  label->color = ColorRef::text_role(1);
  label->text_style = 1;
  return Node(std::move(label));
}

// A padded box drawing `style` behind its children.
inline Node background_wrapper(BoxStyleRef style, std::uint16_t padding = kUnit) {
  auto box = std::make_unique<PaddedBox>();
  box->style = style;
  box->padding = SizeRef{0, padding};
  return Node(std::move(box));
}

// The popups of the export editor: beside their opener, no backdrop.
inline FrameOutput open_popup(std::string name, std::unique_ptr<Widget> root) {
  return FrameOutput::open_layer(popup_layer(std::move(name), std::move(root)));
}

// Appends the close of the current layer.
inline FrameOutput and_close(FrameOutput output) {
  output.layer_ops.push_back(LayerOp::close());
  return output;
}

}  // namespace orvel::export_ui
