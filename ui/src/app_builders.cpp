/*
 * Builds small node trees shared by other UI code: warning cards, label rows and filled buttons.
 * Each builder creates a widget, sets its style and padding as theme references or 8.8 fixed-point
 * units, wraps it in a Node and then attaches children. Outputs and messages are stored in the
 * buttons at build time, so nothing is emitted while a tree is being built. A theme box that may
 * be absent is passed on as an optional, and the paint hook copes with the absence.
 */
#include "ui/app_builders.h"

#include <utility>

#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/node.h"
#include "toolkit/painter.h"

namespace orvel {
namespace {

constexpr std::uint16_t kUnit = 0x100;  // one spacing unit, 8.8 fixed point

// Copies the text into shared storage, so the item does not depend on the caller's view staying
// alive.
std::shared_ptr<const std::string> shared_text(std::string_view text) {
  return std::make_shared<const std::string>(text);
}

Node styled_label(std::string_view text, ColorRef color, std::uint8_t text_style) {
  auto label = std::make_unique<Label>(text);
  label->color = color;
  label->text_style = text_style;
  Node node(std::move(label));
  node.fill = {1, 0};
  return node;
}

// The three outputs are moved out of the by-value argument. The release output lands in the
// button's pre_click_output, separate from the click itself.
Node filled_button(ButtonOutputs outputs) {
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::surface(0);
  button->padding = SizeRef{0, kUnit};
  button->press_output = std::move(outputs.press);
  button->pre_click_output = std::move(outputs.release);
  button->click_output = std::move(outputs.click);
  Node node(std::move(button));
  node.fill = {1, 0};
  return node;
}

}  // namespace

// An empty style draws nothing, so a hook can be attached without first checking whether the theme
// has that box. The box covers the node's whole frame.
void BoxStyleHook::paint(Painter& painter) {
  if (style) painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height, *style);
}

WarningItem WarningItem::make(std::string_view title, std::string_view info) {
  WarningItem item;
  item.title = shared_text(title);
  item.info = shared_text(info);
  return item;
}

// Replaces earlier actions rather than adding to them, so calling it twice keeps the last one. It
// is callable on an rvalue only and moves the item out, which suits chaining straight after
// make().
WarningItem WarningItem::with_action(FrameOutput output, std::string_view label) && {
  actions.clear();
  actions.push_back(WarningAction{std::move(output), shared_text(label)});
  return std::move(*this);
}

// A null title or info shows as an empty label. The title doubles as the node's id, so two
// warnings with the same title get the same id.
Node warning_item_node(const Theme& theme, WarningItem item, bool highlighted) {
  const std::string title = item.title ? *item.title : std::string();
  auto column_box = std::make_unique<FlexBox>();
  column_box->direction = 1;
  column_box->spacing = SizeRef{0, kUnit};
  Node column(std::move(column_box));
  column.fill = {1, 1};
  column.push_child(styled_label(title, ColorRef::text_role(2), 2));
  column.push_child(styled_label(item.info ? *item.info : std::string(), ColorRef::text_role(1), 1));
  // The actions are read through a const reference, so each output is cloned into its button
  // instead of moved.
  for (const WarningAction& action : item.actions)
    column.push_child(text_button(action.label ? *action.label : std::string(), action.output.clone()));

  // Highlighting changes just the outline, which is painted by a hook; size and content stay the
  // same.
  const OutlineStyle outline = highlighted ? OutlineStyle::Orange : OutlineStyle::AccentOutline;
  auto frame = std::make_unique<PaddedBox>();
  frame->style = BoxStyleRef::background(0);
  frame->padding = SizeRef{0, 2 * kUnit};
  Node node(std::move(frame));
  node.fill = {1, 0};
  node.with_id(title);
  node.paint_hooks.push_back(std::make_unique<BoxStyleHook>(theme.outline_style(outline)));
  node.push_child(std::move(column));
  return node;
}

Node label_row_node(std::string_view text) {
  auto frame = std::make_unique<PaddedBox>();
  frame->style = BoxStyleRef::overlay();
  frame->padding = SizeRef{0, kUnit};
  Node node(std::move(frame));
  node.fill = {1, 1};
  node.with_id(text);
  node.push_child(styled_label(text, ColorRef::text_role(1), 1));
  return node;
}

Node text_button_2(std::string_view label, ButtonOutputs outputs) {
  Node node = filled_button(std::move(outputs));
  // At least 120 px wide; it grows past that with its row.
  node.min_override = Size2{120 * 256, 0};
  node.push_child(Node(std::make_unique<Label>(label)));
  return node;
}

// The message is copied into the click output; press and release stay unset.
Node text_button_with_handler(std::string_view label, const ToolkitMessage& message) {
  ButtonOutputs outputs;
  outputs.click = FrameOutput::message(std::make_unique<ToolkitMessage>(message));
  return text_button_2(label, std::move(outputs));
}

// Unlike text_button_2, this sets the label as the node's id and imposes no minimum width.
Node icon_text_button_2(std::string_view label, std::string_view icon_name, ButtonOutputs outputs) {
  Node node = filled_button(std::move(outputs));
  node.with_id(label);
  node.push_child(icon_over_label(icon_name, label, SizeRef{0, 0}));
  return node;
}

std::optional<BoxStyle> theme_subtle_fill(const Theme& theme) { return theme.outline_style(OutlineStyle::NeutralFill); }

std::optional<BoxStyle> theme_accent_outline(const Theme& theme) {
  return theme.outline_style(OutlineStyle::AccentOutline);
}

}  // namespace orvel
