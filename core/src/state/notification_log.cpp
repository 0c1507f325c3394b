/*
 * Moves expired notifications out of the center into a log bounded by kNotificationLogLimit.
 */
#include "core/state/notification_log.h"

#include <iterator>

namespace orvel {

void append_to_notification_log(std::vector<NotificationEntry>& log, std::vector<NotificationEntry> entries) {
  log.insert(log.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  if (log.size() > kNotificationLogLimit) {
    // New entries were added at the end, so trimming the front drops the oldest; the size check
    // keeps the subtraction within the vector.
    log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(kNotificationLogLimit));
  }
}

bool expire_notifications_into_log(NotificationCenter& center, std::vector<NotificationEntry>& log) {
  std::vector<NotificationEntry> expired = center.take_expired();
  if (expired.empty()) return false;
  append_to_notification_log(log, std::move(expired));
  return true;
}

}  // namespace orvel
