#pragma once
// The main window's list of notifications: one box per entry of the centre, newest on top,
// each with a stripe in its kind's colour, its detail and message lines and its action
// buttons. Clicking an entry asks for its dismissal.
#include <cstdint>
#include <optional>
#include <vector>

#include "application/notification_center.h"
#include "toolkit/widget.h"

namespace orvel {

// The sum of the entries' ids, wrapping in 64 bits: a cheap fingerprint of the set shown.
std::uint64_t notification_entry_sum(const std::vector<NotificationEntry>& entries);

// One entry's box: a button whose click dismisses it, identified by the entry id in decimal.
Node notification_entry_node(const NotificationEntry& entry);

class NotificationListView final : public WidgetOf<NotificationListView> {
 public:
  explicit NotificationListView(SharedNotificationCenter notifications) : center(std::move(notifications)) {}

  SharedNotificationCenter center;
  std::uint64_t last_sum = 0;  // the entry sum seen by the last build

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  // One column of the entries, and the new sum in `last_sum`.
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
  // Asks its own node to rebuild while the entries differ from the last build's.
  void tick(const NodeContext& context, Duration elapsed) override;
};

}  // namespace orvel
