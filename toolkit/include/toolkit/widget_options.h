#pragma once
#include <cstdint>

#include "base/duration.h"

namespace orvel {

// How often a widget's `tick` runs: a duration, or one of two markers kept in the
// nanoseconds word (1000000000 never, 1000000001 every frame).
struct TickInterval {
  std::uint64_t secs = 0;
  std::uint32_t nanos = kNever;

  static constexpr std::uint32_t kNever = 1'000'000'000;
  static constexpr std::uint32_t kEveryFrame = 1'000'000'001;

  static constexpr TickInterval never() { return {0, kNever}; }
  static constexpr TickInterval every_frame() { return {0, kEveryFrame}; }
  static constexpr TickInterval every(Duration d) { return {d.secs, d.nanos}; }

  constexpr bool is_never() const { return nanos == kNever; }
  constexpr bool is_every_frame() const { return nanos == kEveryFrame; }
  constexpr Duration duration() const { return {secs, nanos}; }
  friend constexpr bool operator==(const TickInterval&, const TickInterval&) = default;
};

// What a widget tells the toolkit about itself; refreshed on every expansion.
struct WidgetOptions {
  TickInterval tick_interval;
  std::int32_t outset_x = 0;
  std::int32_t outset_y = 0;
  std::uint8_t autofocus = 0;
  std::uint8_t focusable = 0;
  std::uint8_t paints = 0;
  std::uint8_t paints_children = 1;
  std::uint8_t standalone_paint = 1;
  std::uint8_t reports_frame = 0;
  // 0 not a pointer target; 1 and 2 are (hit tests ask for 1 or for any non-zero).
  std::uint8_t pointer_mode = 0;

  // The options of a widget that answers none: no ticks, and only `paints_children`
  // and `standalone_paint` set.
  static constexpr WidgetOptions fallback() { return WidgetOptions{}; }
  // A control that paints itself and takes the pointer (fields, toggles, handles).
  static constexpr WidgetOptions painted_pointer_target() {
    WidgetOptions o;
    o.paints = 1;
    o.pointer_mode = 1;
    return o;
  }
  friend constexpr bool operator==(const WidgetOptions&, const WidgetOptions&) = default;
};

}  // namespace orvel
