/*
 * Turns raw pointer samples into tap, click and hold events. Pointers map to slots, each holding
 * its running contact, the copy kept at release and the last tap used for pairing. A sample first
 * updates its slot and the events are then judged from the updated state, so those two halves
 * can't be swapped. Holds depend on time passing rather than on a sample, so the caller has to
 * poll for them; both paths read the same injected clock.
 */
#include "trackparser/track_parser.h"

#include <chrono>
#include <cmath>

namespace orvel {
namespace {

float distance(float ax, float ay, float bx, float by) {
  return std::hypot(bx - ax, by - ay);
}

float distance(const TrackSample& a, const TrackSample& b) { return distance(a.x, a.y, b.x, b.y); }

// Later minus earlier; a negative difference counts as zero.
Duration elapsed(Duration earlier, Duration later) { return later.saturating_sub(earlier); }

}  // namespace

// Mouse takes slots 0 to 2, pen 3 and 4, and touch starts at 5. Mouse indices above 2 share slot
// 2, and pen indices above 1 share slot 4.
std::uint8_t track_slot(TrackPointerKind kind, std::uint8_t index) {
  switch (kind) {
    case TrackPointerKind::Mouse:
      return index < 2 ? index : 2;
    case TrackPointerKind::Pen:
      return index == 0 ? 3 : 4;
    case TrackPointerKind::Touch:
      break;
  }
  return static_cast<std::uint8_t>(5 + index);
}

Duration steady_now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // A negative count cast to unsigned would become a huge time, so it is clamped to zero.
  return Duration::from_nanos(static_cast<std::uint64_t>(ns < 0 ? 0 : ns));
}

InputState::InputState(MonotonicClock clock, TrackParserSettings s)
    : settings(s), clock_(clock ? std::move(clock) : MonotonicClock(steady_now)) {}

std::uint64_t InputState::active_count() const {
  std::uint64_t n = 0;
  for (const auto& t : tracks)
    if (t && t->contact.active()) ++n;
  return n;
}

std::vector<TrackEvent> InputState::apply_pointer(TrackPointerKind kind, std::uint8_t index,
                                                  TrackPhase phase, float x, float y) {
  const std::uint8_t slot = track_slot(kind, index);
  // Both vectors grow before a reference into them is taken, since a resize can move the elements.
  if (tracks.size() <= slot) tracks.resize(slot + 1);
  if (positions.size() <= slot) positions.resize(slot + 1);
  auto& entry = tracks[slot];
  if (!entry) {
    entry.emplace();
    entry->last_x = x;
    entry->last_y = y;
    entry->kind = static_cast<std::uint8_t>(kind);
  }
  InputTrack& track = *entry;
  auto& pos = positions[slot];
  pos.x = x;
  pos.y = y;
  // 255 marks a position with no kind yet; the first kind stored stays.
  if (pos.kind == 255) pos.kind = static_cast<std::uint8_t>(kind);
  track.last_x = x;
  track.last_y = y;

  const Duration now = clock_();
  const TrackSample sample{x, y, now};
  TrackContact& contact = track.contact;

  switch (phase) {
    case TrackPhase::Down:
      // A press while a contact is still active discards that contact, but the track's last tap
      // survives for pairing.
      contact = TrackContact{};
      contact.start = sample;
      contact.current = sample;
      contact.recent[0] = sample;
      contact.track_id = slot;
      break;
    case TrackPhase::Drag:
    case TrackPhase::Up:
      if (contact.active()) {
        // Travel sums the path, not the displacement: going from 0 to 40 and back adds 80. It must
        // be added before current is overwritten.
        contact.travel += distance(contact.current, sample);
        contact.previous = contact.current;
        contact.current = sample;
        contact.recent[contact.recent_index] = sample;
        contact.recent_index = (contact.recent_index + 1) % 5;
        contact.recent_count = std::min<std::uint64_t>(contact.recent_count + 1, 5);
      }
      if (phase == TrackPhase::Up) {
        // An idle contact has nothing to keep: its release leaves no last contact.
        track.last_contact =
            contact.active() ? std::optional<TrackContact>(contact) : std::nullopt;
        // Cleared before any event is built, so the released contact no longer counts as active.
        contact = TrackContact{};
      }
      break;
    case TrackPhase::Hover:
      break;
  }

  std::vector<TrackEvent> events;
  auto emit = [&](TrackEventKind k, float ex, float ey, std::uint64_t fingers = 0) {
    events.push_back(TrackEvent{k, fingers, slot, active_count(), ex, ey});
  };
  const auto& s = settings;

  if (phase == TrackPhase::Down) {
    // The gap runs from the earlier tap's release to this press.
    if (track.last_tap && elapsed(track.last_tap->time, contact.start->time) <= s.double_tap_interval &&
        distance(contact.current, *track.last_tap) <= s.tap_slop)
      emit(TrackEventKind::DoubleTapPress, contact.current.x, contact.current.y);
  } else if (phase == TrackPhase::Up) {
    if (track.last_contact) {
      const TrackContact& last = *track.last_contact;
      const Duration d = elapsed(last.start->time, last.current.time);
      const bool tap = d <= s.tap_max_duration && last.travel <= s.tap_slop;
      const float px = last.current.x;
      const float py = last.current.y;
      if (tap && track.last_tap &&
          elapsed(track.last_tap->time, last.start->time) <= s.double_tap_interval &&
          distance(px, py, track.last_tap->x, track.last_tap->y) <= s.tap_slop) {
        // The earlier tap stays the reference, so a third tap can still pair with it.
        emit(TrackEventKind::DoubleTapClick, px, py);
      } else if (tap) {
        track.last_tap = TrackSample{px, py, now};
        emit(TrackEventKind::TapClick, px, py);
      }
      // Displacement alone decides a click, so a slow press, or a long path back to the start,
      // still gives one.
      if (distance(px, py, last.start->x, last.start->y) <= s.tap_slop)
        emit(TrackEventKind::Click, px, py);
    }
    if (kind == TrackPointerKind::Touch) {
      bool touch_active = false;
      for (const auto& t : tracks)
        if (t && t->kind == 2 && t->contact.active()) touch_active = true;
      // Judged only at the release that leaves no touch contact active, so the last finger up ends
      // the gesture.
      if (!touch_active) {
        std::uint64_t count = 0;
        float sx = 0;
        float sy = 0;
        for (const auto& t : tracks) {
          if (!t || t->kind != 2 || !t->last_contact) continue;
          const TrackContact& c = *t->last_contact;
          // A last contact stays on its track after release, so fingers lifted too long ago are
          // left out.
          if (elapsed(c.current.time, now) > s.double_tap_interval) continue;
          if (elapsed(c.start->time, c.current.time) > s.tap_max_duration) continue;
          if (c.travel > s.tap_slop) continue;
          ++count;
          sx += c.current.x;
          sy += c.current.y;
        }
        if (count >= 2) {
          const float n = static_cast<float>(count);
          emit(TrackEventKind::MultiFingerTap, sx / n, sy / n, count);
        }
      }
    }
  }
  return events;
}

std::vector<TrackEvent> InputState::poll_holds() {
  std::vector<TrackEvent> events;
  const Duration now = clock_();
  const auto& s = settings;
  for (auto& t : tracks) {
    if (!t || !t->contact.active()) continue;
    TrackContact& c = t->contact;
    auto emit = [&](TrackEventKind k) {
      events.push_back(TrackEvent{k, 0, c.track_id, active_count(), c.current.x, c.current.y});
    };
    // Timed from the press and fired once per contact, since only a new contact clears the flag.
    if (!c.long_press_fired && elapsed(c.start->time, now) >= s.hold_duration &&
        distance(c.current, *c.start) <= s.hold_slop) {
      c.long_press_fired = true;
      emit(TrackEventKind::LongPress);
    }
    // The first poll sets the anchor, so stillness is timed from that poll and not from the press.
    if (!c.hold_anchor) {
      c.hold_anchor = TrackSample{c.current.x, c.current.y, now};
    } else if (distance(c.current, *c.hold_anchor) > s.hold_slop) {
      // Moving beyond the slop restarts the wait and lets HoldStill fire again.
      c.hold_anchor = TrackSample{c.current.x, c.current.y, now};
      c.hold_fired = false;
    } else if (!c.hold_fired && elapsed(c.hold_anchor->time, now) >= s.hold_duration) {
      c.hold_fired = true;
      emit(TrackEventKind::HoldStill);
    }
  }
  return events;
}

}  // namespace orvel
