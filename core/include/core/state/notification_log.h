#pragma once

#include <cstddef>
#include <vector>

#include "application/notification_center.h"

namespace orvel {

// Expired notifications the editor keeps, oldest first.
inline constexpr std::size_t kNotificationLogLimit = 50;

// Appends the entries in order, then drops the oldest log entries beyond the limit.
void append_to_notification_log(std::vector<NotificationEntry>& log, std::vector<NotificationEntry> entries);

// Moves the centre's run-out entries to the end of `log` and then drops the oldest log
// entries beyond the limit. Never waits: a busy or poisoned centre is left for a later
// frame. True when any notification was moved or dropped.
bool expire_notifications_into_log(NotificationCenter& center, std::vector<NotificationEntry>& log);

}  // namespace orvel
