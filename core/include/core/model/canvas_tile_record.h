#pragma once

// One saved canvas tile of a painting history entry: the tile's place and texels as a
// compact binary record (LEB128 varints, zigzag for signed values), stored LZ4-framed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/canvas.h"
#include "core/model/lz4_frame.h"

namespace orvel::model {

inline constexpr std::int32_t kCanvasTileSize = 256;

// The rectangle of tile `tile_idx` of a width x height canvas cut into tiles of `tile_size`
// texels, numbered row by row; none when there is no such tile.
struct CanvasTileRect {
  std::uint64_t x0 = 0;
  std::uint64_t y0 = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  friend bool operator==(const CanvasTileRect&, const CanvasTileRect&) = default;
};
std::optional<CanvasTileRect> canvas_tile_rect(std::int32_t tile_size, std::int64_t width, std::int64_t height,
                                               std::uint64_t tile_idx);

struct CanvasTileRecord {
  std::uint64_t texture_set_idx = 0;
  std::uint64_t layer_idx = 0;
  std::uint64_t domain_idx = 0;
  std::int32_t tile_size = kCanvasTileSize;
  std::uint64_t tile_idx = 0;
  std::optional<CanvasStorage> data;
  friend bool operator==(const CanvasTileRecord&, const CanvasTileRecord&) = default;
};

// The most bytes an encoded record of a tile of kCanvasTileSize can take: the texels of the
// widest format and every header at its longest. A frame stating more is refused unread.
inline constexpr std::uint64_t kMaxCanvasTileRecordBytes =
    std::uint64_t{kCanvasTileSize} * kCanvasTileSize * sizeof(Rgba32FTexel) + 128;

struct CanvasTileDecodeError {
  enum class Kind : std::uint8_t {
    Frame,         // the LZ4 container (see lz4_frame)
    Truncated,     // a value runs past the end
    VarintTooLong, // more groups than the value's width allows
    BadOption,     // an option byte other than 0 or 1
    BadVariant,    // a texel format above 3
    PageLength,    // a page not a whole number of texels
    TooLarge,      // texels that no tile holds
  };
  Kind kind = Kind::Truncated;
  std::string_view message() const;
  friend bool operator==(const CanvasTileDecodeError&, const CanvasTileDecodeError&) = default;
};

// The record's bytes, uncompressed.
void encode_canvas_tile_record(const CanvasTileRecord& record, std::vector<std::byte>& out);
Result<CanvasTileRecord, CanvasTileDecodeError> decode_canvas_tile_record(std::span<const std::byte> bytes);

// The record `where` (its data aside) holding the rectangle's texels of `canvas`: the bytes
// encode_canvas_tile_record writes for it with copy_canvas_tile's copy, made without the copy.
void encode_canvas_tile(const CanvasTileRecord& where, const CanvasStorage& canvas, const CanvasTileRect& rect,
                        std::vector<std::byte>& out);

// The content of a tile file: the record encoded and LZ4-framed; and back. The forms with a
// buffer reuse it for the uncompressed bytes.
ByteBuffer write_canvas_tile_file(const CanvasTileRecord& record);
Result<CanvasTileRecord, CanvasTileDecodeError> read_canvas_tile_file(std::span<const std::byte> file);
Result<CanvasTileRecord, CanvasTileDecodeError> read_canvas_tile_file(std::span<const std::byte> file,
                                                                      ByteBuffer& scratch);

// The rectangle's texels of `canvas` as a canvas of the same format, values unchanged.
CanvasStorage copy_canvas_tile(const CanvasStorage& canvas, const CanvasTileRect& rect);

// Writes `tile` (a canvas of the rectangle's size) into `canvas` at the rectangle, each texel
// carried through an RGBA float colour into the canvas's format. False, with nothing
// written, when the tile's size is not the rectangle's, its pages do not hold its texels or
// the rectangle does not lie inside the canvas.
bool canvas_tile_fits(const CanvasStorage& tile, const CanvasTileRect& rect, const CanvasStorage& canvas);
bool paste_canvas_tile(const CanvasStorage& tile, const CanvasTileRect& rect, CanvasStorage& canvas);

// Unsigned LEB128 and zigzag, exposed for the tests.
void write_varint(std::uint64_t value, std::vector<std::byte>& out);
std::uint32_t zigzag32(std::int32_t value);
std::int32_t unzigzag32(std::uint32_t value);

}  // namespace orvel::model
