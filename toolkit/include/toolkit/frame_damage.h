#pragma once
// What the window's picture was last drawn from, and the pixels a new frame changes: the
// footprints of shapes whose records differ, of clip rectangles that moved and of draw events
// whose pictures changed. Pixels outside the damage are the same in a whole redraw.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "toolkit/shape.h"

namespace orvel {

// A rectangle of window pixels, [x0, x1) × [y0, y1).
struct DamageRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  std::int64_t area() const { return empty() ? 0 : std::int64_t(x1 - x0) * (y1 - y0); }
  friend bool operator==(const DamageRect&, const DamageRect&) = default;
};

// Every pixel the shape or texture pipelines may write for the record: its quad grown by the
// shadow (a line: its segment grown by the width and the antialiasing), plus one pixel.
DamageRect shape_footprint(const Shape& shape);

// The pixels a clip rectangle can let through.
DamageRect clip_footprint(const ClipRect& rect);

// One layer of a frame as drawn: its shapes then its overlay shapes, its clip banks, and per
// draw event the placeholder index and the bytes its picture was keyed by (none: it changes
// every frame).
struct DrawnLayer {
  struct Event {
    std::uint32_t shape_index = 0;
    bool keyed = false;
    bool bounded = false;  // drew inside `bounds` only
    DamageRect bounds;
    std::uint32_t key_offset = 0;
    std::uint32_t key_size = 0;
  };
  std::uint64_t id = 0;
  std::vector<Shape> shapes;
  std::vector<ClipBank> banks;
  std::vector<Event> events;  // by placeholder index
  std::vector<std::byte> keys;

  // Empties the record, keeping its storage.
  void clear(std::uint64_t layer_id);
  // Appends an event; `key` is what `keyed` events were drawn from.
  void add_event(std::uint32_t shape_index, bool keyed, std::span<const std::byte> key,
                 std::optional<DamageRect> bounds = std::nullopt);
};

// The damage of going from `before` to `after` (layers bottom first), appended to `out`
// unclipped. False when the layers changed order: the whole picture is damaged.
bool frame_damage(std::span<const DrawnLayer> before, std::span<const DrawnLayer> after,
                  std::vector<DamageRect>& out);

// Clips the rectangles to the window, drops the empty ones and merges them into at most
// `limit` rectangles covering at least the same pixels.
void merge_damage(std::vector<DamageRect>& rects, std::int32_t width, std::int32_t height, std::size_t limit);

}  // namespace orvel
