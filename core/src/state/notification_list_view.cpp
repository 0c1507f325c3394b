#include "core/state/notification_list_view.h"

#include <memory>
#include <string>
#include <utility>

#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"

namespace orvel {
namespace {

constexpr std::uint16_t kUnit = 0x100;  // one spacing unit, 8.8 fixed point

Node flex_box(std::uint8_t direction, std::uint16_t gap, std::uint8_t fill_x, std::uint8_t fill_y) {
  auto box = std::make_unique<FlexBox>();
  box->direction = direction;
  box->spacing = SizeRef{0, gap};
  Node node(std::move(box));
  node.fill = {fill_x, fill_y};
  return node;
}

Node label_node(std::string_view text, ColorRef color, std::uint8_t text_style) {
  auto label = std::make_unique<Label>(text);
  label->color = color;
  label->text_style = text_style;
  Node node(std::move(label));
  node.fill = {1, 0};
  return node;
}

// Messages can be long (a file name and a reader's error): they wrap inside the card instead
// of running past the window's edge.
Node message_node(std::string_view text) {
  auto element = std::make_unique<TextElement>(text);
  element->flags = TextElement::kWrap;
  element->color = ColorRef::text_role(2);
  element->text_style = 2;
  Node node(std::move(element));
  node.fill = {1, 0};
  return node;
}

Node kind_stripe(NotificationKind kind) {
  auto line = std::make_unique<Separator>();
  line->vertical = true;
  line->extend = false;
  line->length = SizeRef{0, 0};
  line->thickness = SizeRef{256, kUnit};  // 1 px and one spacing unit
  line->color = ColorRef{ColorRef::Outline, {static_cast<std::uint8_t>(4 + static_cast<std::uint8_t>(kind)), 0, 0, 0}};
  Node node(std::move(line));
  node.fill = {0, 1};
  return node;
}

}  // namespace

std::uint64_t notification_entry_sum(const std::vector<NotificationEntry>& entries) {
  std::uint64_t sum = 0;
  for (const NotificationEntry& entry : entries) sum += entry.id;
  return sum;
}

Node notification_entry_node(const NotificationEntry& entry) {
  const Notification& notification = entry.notification;
  Node content = flex_box(1, kUnit, 1, 1);
  if (notification.detail) content.push_child(label_node(*notification.detail, ColorRef::text_role(3), 3));
  content.push_child(message_node(notification.message));
  if (!notification.actions.empty()) {
    Node actions = flex_box(0, kUnit, 1, 0);
    for (const NotificationAction& action : notification.actions)
      actions.push_child(text_button(action.label, action.output.clone()));
    content.push_child(std::move(actions));
  }

  Node row = flex_box(0, kUnit, 1, 1);
  row.push_child(kind_stripe(notification.kind));
  row.push_child(std::move(content));

  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::background(2);
  button->padding = SizeRef{0, 2 * kUnit};
  button->highlight = ButtonHighlight::NoHighlight;
  button->click_output = FrameOutput::message(std::make_unique<DismissNotification>(entry.id));
  Node node(std::move(button));
  node.fill = {1, 0};
  node.push_child(std::move(row));
  node.with_id(std::to_string(entry.id));
  return node;
}

std::optional<WidgetOptions> NotificationListView::options(AppDelegate*) const {
  WidgetOptions options;
  // New and expired entries show within a second; between them the loop may wait.
  options.tick_interval = TickInterval::every(Duration{1, 0});
  return options;
}

std::optional<std::vector<Node>> NotificationListView::build_children(AppDelegate*, const NodeAddress&) {
  const std::vector<NotificationEntry> entries = center ? center->snapshot() : std::vector<NotificationEntry>();
  last_sum = notification_entry_sum(entries);
  std::vector<Node> children;
  if (entries.empty()) {
    children.push_back(flex_box(1, kUnit, 1, 1));
    return children;
  }
  // Entries go in oldest first; the reversed column draws the newest at the top.
  Node column = flex_box(1, kUnit / 2, 1, 0);
  static_cast<FlexBox&>(*column.widget).reverse = 1;
  for (const NotificationEntry& entry : entries) column.push_child(notification_entry_node(entry));
  children.push_back(std::move(column));
  return children;
}

void NotificationListView::tick(const NodeContext& context, Duration) {
  if (!center) return;
  if (notification_entry_sum(center->snapshot()) == last_sum) return;
  // Sent on every tick until a build has seen the new set: only a build updates last_sum.
  context.emit(FrameOutput::node_message(std::make_unique<RefreshMessage>(), context.address));
}

}  // namespace orvel
