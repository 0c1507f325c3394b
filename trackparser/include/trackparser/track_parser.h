#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/duration.h"

namespace orvel {

// A pointer sample: window position (logical px) and monotonic time.
struct TrackSample {
  float x = 0;
  float y = 0;
  Duration time;
};

// One contact of a slot, from press to release. Idle while `start` is absent.
struct TrackContact {
  std::optional<TrackSample> start;
  TrackSample current;
  std::optional<TrackSample> previous;
  std::array<std::optional<TrackSample>, 5> recent{};
  std::uint64_t recent_index = 0;
  std::uint64_t recent_count = 0;
  std::optional<TrackSample> hold_anchor;
  bool long_press_fired = false;
  bool hold_fired = false;
  float travel = 0;
  std::uint8_t track_id = 0;

  bool active() const { return start.has_value(); }
};

// Pointer kinds and phases as the platform reports them.
enum class TrackPointerKind : std::uint8_t { Mouse = 0, Pen = 1, Touch = 2 };
enum class TrackPhase : std::uint8_t { Down = 0, Drag = 1, Hover = 2, Up = 3 };

struct InputTrack {
  TrackContact contact;
  std::optional<TrackContact> last_contact;  // copy taken at the last release
  float last_x = 0;
  float last_y = 0;
  std::optional<TrackSample> last_tap;
  std::uint8_t kind = 0;  // 0 mouse, 1 pen, 2 touch
};

struct TrackPosition {
  float x = 0;
  float y = 0;
  std::uint8_t kind = 255;  // 255 while unset
};

struct TrackParserSettings {
  Duration double_tap_interval = Duration::from_secs_f32(0.6f);
  Duration tap_max_duration = Duration::from_secs_f32(0.2f);
  Duration hold_duration = Duration::from_secs_f32(0.8f);
  float tap_slop = 30.0f;
  float hold_slop = 10.0f;
};

enum class TrackEventKind : std::uint64_t {
  Click = 0,
  TapClick = 1,
  DoubleTapPress = 2,
  DoubleTapClick = 3,
  LongPress = 4,
  HoldStill = 5,
  MultiFingerTap = 6,
};

struct TrackEvent {
  TrackEventKind kind = TrackEventKind::Click;
  std::uint64_t finger_count = 0;  // MultiFingerTap only
  std::uint64_t track_id = 0;
  std::uint64_t active_count = 0;  // active contacts after the event was applied
  float x = 0;
  float y = 0;
  friend bool operator==(const TrackEvent&, const TrackEvent&) = default;
};

// The slot (track identifier) of a pointer: mouse buttons 0, 1, 2 (3 and 4 share 2); pen
// tip 3, any other pen index 4; touch finger n at 5 + n.
std::uint8_t track_slot(TrackPointerKind kind, std::uint8_t index);

// Reads a monotonic clock; tests inject their own.
using MonotonicClock = std::function<Duration()>;
Duration steady_now();

// The track parser's state: one track per slot, created on the slot's first event.
class InputState {
 public:
  explicit InputState(MonotonicClock clock = steady_now, TrackParserSettings settings = {});

  // Applies one pointer event and returns the track events it produces, in order.
  std::vector<TrackEvent> apply_pointer(TrackPointerKind kind, std::uint8_t index,
                                        TrackPhase phase, float x, float y);

  // Per-frame hold detection for every active contact (LongPress, HoldStill).
  std::vector<TrackEvent> poll_holds();

  const InputTrack* track(std::size_t slot) const {
    return slot < tracks.size() && tracks[slot] ? &*tracks[slot] : nullptr;
  }
  std::uint64_t active_count() const;
  Duration now() const { return clock_(); }

  std::vector<std::optional<InputTrack>> tracks;
  std::vector<TrackPosition> positions;
  TrackParserSettings settings;

 private:
  MonotonicClock clock_;
};

// Velocity of a contact in position units per second: the dt-weighted mean of the
// pairwise velocities of its recent samples no older than 100 ms; (0, 0) when fewer than
// two such samples exist.
std::array<float, 2> track_velocity(const TrackContact& contact, Duration now);
std::array<float, 2> track_velocity(const TrackContact& contact);

}  // namespace orvel
