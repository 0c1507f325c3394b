/*
 * Keeps the list of visible notifications and removes them when they expire, are dismissed or are
 * cleared. An id hashed from the content stops the same notification from being listed twice.
 * Every method that touches the list only tries its lock and gives up at once if it is taken, so
 * none of them waits; callers must expect an empty or Busy result and try again later if it
 * matters.
 */
#include <algorithm>
#include <utility>

#include "application/notification_center.h"
#include "base/console.h"
#include "base/siphash.h"

namespace orvel {
namespace {

void write_u64_le(SipHasher13& hasher, std::uint64_t value) {
  unsigned char bytes[8];
  // The byte order is fixed here, so the hash input does not depend on the machine.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  hasher.write(bytes, sizeof bytes);
}

void write_text(SipHasher13& hasher, std::string_view text) {
  hasher.write(text);
  // 0xFF cannot occur in UTF-8, so it marks where a text ends: "ab" then "c" hashes differently
  // from "a" then "bc".
  hasher.write_u8(0xFF);
}

}  // namespace

Notification Notification::with_detail(std::string_view text) && {
  detail = std::string(text);
  return std::move(*this);
}

Notification Notification::with_action(std::string_view label, FrameOutput output) && {
  actions.emplace_back(label, std::move(output));
  return std::move(*this);
}

std::uint64_t notification_id(const Notification& notification) {
  SipHasher13 hasher;
  write_text(hasher, notification.message);
  // The flag keeps a missing detail apart from an empty one. Actions and duration are not hashed,
  // so notifications that differ only there share an id.
  write_u64_le(hasher, notification.detail ? 1 : 0);
  if (notification.detail) write_text(hasher, *notification.detail);
  write_u64_le(hasher, static_cast<std::uint64_t>(notification.kind));
  return hasher.finish();
}

bool notification_run_out(const NotificationEntry& entry, MonotonicInstant now) {
  Duration age;
  // The guard keeps the difference positive before the cast to unsigned. An entry lasting 5 s runs
  // out at exactly 5 s, not just after.
  if (now > entry.created) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - entry.created);
    age = Duration::from_nanos(static_cast<std::uint64_t>(nanos.count()));
  }
  return age >= entry.duration;
}

NotificationCenter::NotificationCenter(NotificationClock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

// The outcome is dropped, so a notification added while the list is busy is lost; try_add() lets
// the caller keep it.
void NotificationCenter::add(Notification notification) { (void)try_add(notification); }

// The notification is moved from only when the result is Added. After Busy or AlreadyListed the
// caller still has it whole and can retry.
NotificationCenter::AddOutcome NotificationCenter::try_add(Notification& notification) {
  // Everything but the list search happens before the lock is tried.
  const std::uint64_t id = notification_id(notification);
  const MonotonicInstant created = clock_();
  const Duration duration = notification.duration.value_or(kDefaultNotificationDuration);

  auto guard = entries_.try_write();
  if (!guard) return AddOutcome::Busy;
  auto& list = **guard;
  const bool listed = std::any_of(list.begin(), list.end(),
                                  [&](const NotificationEntry& entry) { return entry.id == id; });
  // The listed entry keeps its creation time, so repeating a notification does not extend its
  // stay.
  if (listed) return AddOutcome::AlreadyListed;
  print_line("Adding notification: {}", notification.message);
  list.push_back(NotificationEntry{std::move(notification), created, duration, id});
  return AddOutcome::Added;
}

void NotificationCenter::notify_info(std::string_view text) { add(Notification(text)); }

void NotificationCenter::notify_error(std::string_view text) {
  Notification notification(text);
  notification.kind = NotificationKind::Error;
  add(std::move(notification));
}

std::vector<NotificationEntry> NotificationCenter::snapshot() const {
  auto guard = entries_.try_read();
  // A busy list looks the same as an empty one to the caller.
  if (!guard) return {};
  return **guard;
}

std::vector<NotificationEntry> NotificationCenter::take_expired() {
  std::vector<NotificationEntry> removed;
  auto guard = entries_.try_write();
  if (!guard) return removed;
  const MonotonicInstant now = clock_();
  auto& list = **guard;
  // One pass splits the list and keeps both orders: with A and C expired, [A, B, C, D] leaves [B,
  // D] and returns [A, C]. `kept` is the next free place at the front.
  auto kept = list.begin();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (notification_run_out(*it, now)) {
      removed.push_back(std::move(*it));
    } else {
      // Skips moving an entry onto itself while nothing has expired yet.
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
  }
  list.erase(kept, list.end());
  return removed;
}

// False means either that nothing had expired or that the list was busy.
bool NotificationCenter::expire() { return !take_expired().empty(); }

std::optional<NotificationEntry> NotificationCenter::dismiss(std::uint64_t id) {
  auto guard = entries_.try_write();
  if (!guard) return std::nullopt;
  auto& list = **guard;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const NotificationEntry& entry) { return entry.id == id; });
  if (it == list.end()) return std::nullopt;
  NotificationEntry removed = std::move(*it);
  list.erase(it);
  return removed;
}

std::vector<NotificationEntry> NotificationCenter::clear() {
  auto guard = entries_.try_write();
  if (!guard) return {};
  // A moved-from vector has no guaranteed content, so the list is cleared explicitly afterwards.
  std::vector<NotificationEntry> removed = std::move(**guard);
  (*guard)->clear();
  return removed;
}

}  // namespace orvel
