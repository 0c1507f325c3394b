#include "core/state/notification_log.h"

#include <iterator>

namespace orvel {

bool expire_notifications_into_log(NotificationCenter& center, std::vector<NotificationEntry>& log) {
  std::vector<NotificationEntry> expired = center.take_expired();
  if (expired.empty()) return false;
  log.insert(log.end(), std::make_move_iterator(expired.begin()),
             std::make_move_iterator(expired.end()));
  if (log.size() > kNotificationLogLimit) {
    log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(kNotificationLogLimit));
  }
  return true;
}

}  // namespace orvel
