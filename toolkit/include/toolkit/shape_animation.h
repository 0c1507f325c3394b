#pragma once
// Matches a layer's newly painted shapes with the ones it shows, animates the difference
// (fade in, fade out, ease towards changed values), and keeps the upload bookkeeping and
// clip banks of the layer.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/duration.h"
#include "toolkit/shape.h"

namespace orvel {

// Appear, disappear and change durations in seconds; non-positive or non-finite counts as 0.
struct AnimationTiming {
  float appear = 0.05f;
  float disappear = 0.05f;
  float change = 0.15f;
};

struct DisplayedShape {
  Shape shape;                    // the values the shape is heading for
  std::uint32_t source_index = 0;  // index in its source frame
  std::uint32_t track = 0;         // track index + 1, 0 = none
  std::uint8_t draw_event = 0;     // draw-event kind + 1, 0 = none
};

namespace track_kind {
inline constexpr std::uint8_t kDisappear = 0;
inline constexpr std::uint8_t kChange = 1;
inline constexpr std::uint8_t kAppear = 2;
inline constexpr std::uint8_t kNone = 255;
}  // namespace track_kind

namespace change_mask {
inline constexpr std::uint8_t kGeometry = 1;
inline constexpr std::uint8_t kStyle = 2;
inline constexpr std::uint8_t kPrimary = 4;
inline constexpr std::uint8_t kSecondary = 8;
inline constexpr std::uint8_t kOpacity = 16;
}  // namespace change_mask

struct AnimationTrack {
  double elapsed = 0;
  double duration = 0;
  Shape start;  // starting values
  std::uint32_t shape_index = 0;  // displayed entry and output index it drives
  std::uint8_t change_mask = 0;
  std::uint8_t kind = track_kind::kNone;
};

struct ClipBankSlot {
  ClipBank rects{};
  bool in_use = false;
  bool dirty = false;
};

// A half-open range of shape indices to upload again.
struct DirtyRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const DirtyRange&, const DirtyRange&) = default;
};

// The change curve: 4t³ below one half, 1 − 4(1 − t)³ above.
float ease_in_out(float t);

// The animation state of one layer.
class ShapeAnimation {
 public:
  static constexpr std::size_t kMaxDirtyRanges = 16;

  AnimationTiming timing;
  std::vector<DisplayedShape> displayed;
  std::vector<AnimationTrack> tracks;
  PainterFrame output;  // the animated shapes as uploaded
  std::vector<DirtyRange> dirty_ranges;
  bool all_shapes_dirty = true;
  bool overlay_dirty = true;
  std::vector<ClipBankSlot> clip_banks;
  std::optional<std::uint32_t> current_bank;

  // Stores the frame's clip bank (reusing an identical one) and writes its index into the
  // frame's shapes; a frame without clip rectangles leaves no current bank.
  void assign_clip_bank(PainterFrame& frame);

  // Takes a newly painted frame. With `match` the shapes are paired with the displayed ones
  // by identity and animated when `animating`; without it they replace what is shown.
  // Commits the result and collects unused clip banks.
  void update(PainterFrame&& frame, bool match, bool animating,
              std::span<const Shape> overlay = {});

  // Plays the running tracks for one frame's elapsed time: disappear, then change, then
  // appear. True when any output shape changed.
  bool advance(Duration elapsed);

  bool has_running_tracks() const { return !tracks.empty(); }
  void mark_dirty(std::uint32_t index);
  // Replaces the stored output, marking what differs for upload.
  void commit_shapes(PainterFrame&& next);
  void collect_clip_banks(std::span<const Shape> overlay = {});
  // Shrinks the buffers when they are far larger than needed, or always with `reset`.
  void trim(bool reset = false);
  // Upload done: nothing is dirty any more.
  void clear_dirty();

 private:
  struct Key {
    std::uint64_t id;
    std::uint32_t ordinal;
    std::uint32_t type;
    std::uint32_t glyph_extra;
    std::uint32_t glyph_uv;
    std::uint8_t draw_event;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  static Key key_of(const Shape& shape, const ShapeIdentity& identity, std::uint8_t draw_event);

  std::unordered_map<Key, std::int64_t, KeyHash> match_;
  std::vector<std::int64_t> new_to_old_;
  std::vector<std::int64_t> old_to_new_;
};

}  // namespace orvel
