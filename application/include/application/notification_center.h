#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.h"
#include "base/rw_lock.h"
#include "toolkit/frame_output.h"
#include "toolkit/message.h"

namespace orvel {

enum class NotificationKind : std::uint8_t {
  Info = 0,
  Warning = 1,
  Error = 2,
};

// A button offered with a notification; pressing it emits a copy of `output`.
struct NotificationAction {
  std::string label;
  FrameOutput output;

  NotificationAction(std::string_view text, FrameOutput out) : label(text), output(std::move(out)) {}
  NotificationAction(const NotificationAction& other) : label(other.label), output(other.output.clone()) {}
  NotificationAction& operator=(const NotificationAction& other) {
    if (this != &other) {
      label = other.label;
      output = other.output.clone();
    }
    return *this;
  }
  NotificationAction(NotificationAction&&) noexcept = default;
  NotificationAction& operator=(NotificationAction&&) noexcept = default;
};

// What a producer hands to the notification centre.
struct Notification {
  std::string message;
  std::vector<NotificationAction> actions;  // in the order added; not part of the id
  std::optional<std::string> detail;    // shown above the message
  std::optional<Duration> duration;     // absent: the default display time
  NotificationKind kind = NotificationKind::Info;

  // An information notice without detail or duration.
  explicit Notification(std::string_view text) : message(text) {}

  Notification with_detail(std::string_view text) &&;
  Notification with_action(std::string_view label, FrameOutput output) &&;
};

// Asks the application to remove the entry with this id (the list view's click output).
struct DismissNotification : MessageOf<DismissNotification> {
  std::uint64_t id = 0;
  explicit DismissNotification(std::uint64_t entry_id = 0) : id(entry_id) {}
};

// A notification stays listed this long unless it names its own duration.
inline constexpr Duration kDefaultNotificationDuration{8, 0};

using MonotonicInstant = std::chrono::steady_clock::time_point;
// The monotonic clock the centre reads; tests substitute a fake.
using NotificationClock = std::function<MonotonicInstant()>;

struct NotificationEntry {
  Notification notification;  // as added, its own duration untouched
  MonotonicInstant created;
  Duration duration;          // the display time in force
  std::uint64_t id = 0;
};

// SipHash-1-3 (zero key) over the message, the detail and the kind; equal notifications
// differing only in duration share an id.
std::uint64_t notification_id(const Notification& notification);

// True once the entry's age at `now` has reached its display time. An entry created
// after `now` has age zero.
bool notification_run_out(const NotificationEntry& entry, MonotonicInstant now);

// The one shared list of notifications, held by reference count across the editor, the
// user interface and the update-check thread. No operation ever waits for the lock: one
// that finds the list busy (or poisoned) does nothing, so a concurrent add can be lost.
class NotificationCenter {
 public:
  // Without a clock the centre reads std::chrono::steady_clock.
  explicit NotificationCenter(NotificationClock clock = {});
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  enum class AddOutcome : std::uint8_t { Added, AlreadyListed, Busy };

  // Appends the notification unless an entry with the same id is listed (that entry
  // keeps its creation time). Any thread.
  void add(Notification notification);
  // The same, telling what happened; on Busy (list held or poisoned) the notification is
  // left untouched so that a thread that may wait can offer it again.
  AddOutcome try_add(Notification& notification);
  void notify_info(std::string_view text);
  void notify_error(std::string_view text);

  // A copy of the entries, oldest first; empty while the list is busy or poisoned.
  std::vector<NotificationEntry> snapshot() const;
  // Removes the entries whose display time has run out; true when any was removed.
  bool expire();
  // Removes and returns the run-out entries, oldest first; empty when the list is busy.
  std::vector<NotificationEntry> take_expired();
  // Removes the entry with this id and hands it back; none when it is not listed or the
  // list is busy.
  std::optional<NotificationEntry> dismiss(std::uint64_t id);
  // Removes every entry and hands them back, oldest first; empty when the list is busy.
  std::vector<NotificationEntry> clear();

  MonotonicInstant now() const { return clock_(); }
  // The lock itself, for callers that must see it busy or poisoned (tests, diagnostics).
  RwLock<std::vector<NotificationEntry>>& entries() { return entries_; }

 private:
  NotificationClock clock_;
  RwLock<std::vector<NotificationEntry>> entries_;
};

using SharedNotificationCenter = std::shared_ptr<NotificationCenter>;

}  // namespace orvel
