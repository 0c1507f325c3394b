#pragma once
// The painter's output records: shapes in the GPU storage layout, clip rectangles, draw
// events and the per-layer frame that holds them.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel {

// Shape types kept in bits 24-31 of `style_geom_extra_and_type`.
namespace shape_type {
inline constexpr std::uint32_t kRoundedRect = 0;
inline constexpr std::uint32_t kLine = 1;
inline constexpr std::uint32_t kCircle = 2;
inline constexpr std::uint32_t kGlyph = 3;
inline constexpr std::uint32_t kCustom = 4;  // drawn by its draw event's renderer
}  // namespace shape_type

// One shape, 40 bytes, uploaded unchanged. Geometry in device pixels.
struct Shape {
  std::array<std::uint32_t, 2> geom{};  // [x | y << 16, w | h << 16]; a line: start, end
  std::uint32_t color_primary = 0;      // RGBA, red lowest, premultiplied
  std::uint32_t color_secondary = 0;    // border colour
  std::uint32_t style_geom = 0;         // radius, border, shadow size, shadow offset bytes
  std::uint32_t style_geom_extra_and_type = 0;  // type in bits 24-31; glyph atlas in 0-7
  std::uint32_t glyph_uv = 0;           // atlas x low, y high 16 bits
  std::uint32_t clip_bitmask = 0;
  std::uint32_t opacity_modulate_and_padding = 0;  // opacity in bits 0-7
  std::uint32_t clip_bank = 0;

  std::uint32_t type() const { return style_geom_extra_and_type >> 24; }
  std::uint8_t opacity() const { return static_cast<std::uint8_t>(opacity_modulate_and_padding); }
  void set_opacity(std::uint8_t o) {
    opacity_modulate_and_padding = (opacity_modulate_and_padding & ~0xFFu) | o;
  }
  std::int16_t x() const { return static_cast<std::int16_t>(geom[0] & 0xFFFF); }
  std::int16_t y() const { return static_cast<std::int16_t>(geom[0] >> 16); }
  std::int16_t width() const { return static_cast<std::int16_t>(geom[1] & 0xFFFF); }
  std::int16_t height() const { return static_cast<std::int16_t>(geom[1] >> 16); }
  friend bool operator==(const Shape&, const Shape&) = default;
};
static_assert(sizeof(Shape) == 40);

// Packs two 16-bit values into one word, the first in the low half.
constexpr std::uint32_t pack16(std::int32_t lo, std::int32_t hi) {
  return (static_cast<std::uint32_t>(lo) & 0xFFFF) | (static_cast<std::uint32_t>(hi) & 0xFFFF) << 16;
}
constexpr std::uint32_t pack_bytes(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2,
                                   std::uint32_t b3) {
  return (b0 & 0xFF) | (b1 & 0xFF) << 8 | (b2 & 0xFF) << 16 | (b3 & 0xFF) << 24;
}

// A clip rectangle in device pixels with four fade distances: right, left, bottom, top.
struct ClipRect {
  std::array<std::uint32_t, 2> geom{};  // [x | y << 16, w | h << 16]
  std::array<std::uint32_t, 2> fade_distance{};  // [right | left << 16, bottom | top << 16]
  friend bool operator==(const ClipRect&, const ClipRect&) = default;
};
static_assert(sizeof(ClipRect) == 16);

inline constexpr std::size_t kClipBankSize = 32;
using ClipBank = std::array<ClipRect, kClipBankSize>;

// The stable identity of a shape across frames.
struct ShapeIdentity {
  std::uint64_t id = 0;
  std::uint32_t ordinal = 0;
  friend bool operator==(const ShapeIdentity&, const ShapeIdentity&) = default;
};

// What draws a shape the shape pipeline does not: a widget's callback, a texture element
// or a custom renderer such as a colour chart. The frame encoder's operations are added by
// the renderers themselves; the painter only stores and releases them.
class DrawEventRenderer {
 public:
  virtual ~DrawEventRenderer() = default;
};

struct DrawEvent {
  static constexpr std::uint64_t kCallback = 0;
  static constexpr std::uint64_t kTexture = 1;
  static constexpr std::uint64_t kCustomShape = 2;

  std::uint64_t kind = 0;
  std::unique_ptr<DrawEventRenderer> renderer;
  std::uint64_t shape_index = 0;
};

// One layer's recorded frame.
struct PainterFrame {
  std::vector<Shape> shapes;
  std::vector<ShapeIdentity> identities;
  std::vector<DrawEvent> draw_events;
  ClipBank clip_bank{};
  std::uint64_t clip_count = 0;
  std::vector<std::uint32_t> mask_stack;  // saved clip masks
  std::uint32_t clip_mask = 0;

  PainterFrame() { mask_stack.reserve(8); }
};

}  // namespace orvel
