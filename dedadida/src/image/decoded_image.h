#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "scene-ir/ir_scene.h"

namespace orvel::image {

// The pixel layouts the decoders hand over are those a LoadedImage keeps.
using Layout = TexelLayout;

inline std::uint32_t bytes_per_pixel(Layout layout) { return texel_layout_bytes(layout); }

struct Decoded {
  Layout layout = Layout::Rgba8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;  // width * height * bytes_per_pixel(layout)
};

// The size of an image a decoder asked to decode, and why it was turned away.
struct ImageSize {
  enum class Bound : std::uint8_t { None, Image, Pixels, Allowance };
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t bytes = 0;   // in its own layout, saturating
  Bound refused_by = Bound::None;
  std::uint64_t limit = 0;   // the bound it passed: bytes, or pixels for Pixels
};

// True when an image of this size and layout may be decoded: its layout size is within the
// decoded-size limit and within every DecodeAllowance alive on this thread (bytes and pixel
// count). Decoders call it with the header's dimensions before they allocate or decode anything.
// Every allowance alive records the size asked about and, when refused, why.
bool admit(std::uint64_t width, std::uint64_t height, Layout layout);

// While alive, images decoded on this thread are admitted only when their decoded pixels
// fit in `bytes` and their count in `max_pixels`: an import passes what its budget has left
// for images, a float conversion its pixel cap. Nested allowances all apply.
class DecodeAllowance {
 public:
  explicit DecodeAllowance(std::uint64_t bytes, std::uint64_t max_pixels = UINT64_MAX);
  ~DecodeAllowance();
  DecodeAllowance(const DecodeAllowance&) = delete;
  DecodeAllowance& operator=(const DecodeAllowance&) = delete;
  // An image was refused under this allowance for its size (not for its data).
  bool refused() const { return last_.refused_by != ImageSize::Bound::None; }

  // The last image asked about, with why it was refused, if it was.
  const ImageSize& last() const { return last_; }

  // The most bytes any image asked about under this allowance needed: an allowance at least
  // this large would have made every decision alike.
  std::uint64_t largest_asked() const { return largest_asked_; }

 private:
  friend bool admit(std::uint64_t, std::uint64_t, Layout);
  std::uint64_t bytes_;
  std::uint64_t max_pixels_;
  ImageSize last_;
  std::uint64_t largest_asked_ = 0;
  DecodeAllowance* previous_;
};

// The decoded image as it is, its samples moved rather than copied.
LoadedImage image_from_decoded(Decoded decoded, std::string name);

// Allocates the pixel buffer of an admitted image.
Decoded make_decoded(Layout layout, std::uint32_t width, std::uint32_t height);

using Bytes = std::span<const std::uint8_t>;
using MaybeDecoded = std::optional<Decoded>;

MaybeDecoded decode_png(Bytes bytes);
MaybeDecoded decode_jpeg(Bytes bytes);
MaybeDecoded decode_gif(Bytes bytes);
MaybeDecoded decode_webp(Bytes bytes);
MaybeDecoded decode_tiff(Bytes bytes);
MaybeDecoded decode_dds(Bytes bytes);
MaybeDecoded decode_bmp(Bytes bytes);
MaybeDecoded decode_ico(Bytes bytes);
MaybeDecoded decode_hdr(Bytes bytes);
MaybeDecoded decode_exr(Bytes bytes);
MaybeDecoded decode_qoi(Bytes bytes);
MaybeDecoded decode_pnm(Bytes bytes);
MaybeDecoded decode_farbfeld(Bytes bytes);

// Takes an image row by row, top to bottom, as RGBA bytes.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // The image's size, before any row; false stops the decode.
  virtual bool start(std::uint32_t width, std::uint32_t height) = 0;
  virtual void row(const std::uint8_t* rgba) = 0;
};

// Converts `count` pixels of a layout to RGBA bytes (16-bit and float samples rounded,
// floats clamped to [0, 1]).
void to_rgba8(Layout layout, const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst);

enum class Streamed : std::uint8_t { Done, Unsupported, Failed };
// Decodes a PNG one row at a time in `scratch`-sized memory (two rows); an interlaced one is
// Unsupported.
Streamed stream_png(Bytes bytes, RowSink& sink, std::vector<std::uint8_t>& scratch);
// Decodes a JPEG at the smallest of its scales 1/8 ... 1/1 whose longer side still reaches
// `min_side`, one row at a time.
Streamed stream_jpeg(Bytes bytes, std::uint32_t min_side, RowSink& sink, std::vector<std::uint8_t>& scratch);

// What decoding an image holds, as its header tells: its pixels as kept and the working memory
// beside them (a progressive JPEG keeps every coefficient, two bytes a sample, until its last
// scan). Read for JPEG and PNG, the maps scene files carry; none for other or broken headers.
struct DecodeFootprint {
  std::uint64_t pixels = 0;
  std::uint64_t working = 0;
  bool operator==(const DecodeFootprint&) const = default;
};
std::optional<DecodeFootprint> decode_footprint(Bytes bytes);
std::optional<DecodeFootprint> jpeg_footprint(Bytes bytes);

// Content recognition; the first matching signature decides.
enum class Format : std::uint8_t { Png, Jpeg, Gif, Webp, Tiff, Dds, Bmp, Ico, Hdr, Avif, Exr, Qoi, Pnm, Farbfeld };
std::optional<Format> sniff_format(Bytes bytes);

// Decodes any supported format (nothing for AVIF, unknown or broken data).
MaybeDecoded decode_any(Bytes bytes);

// The name of a format these bytes are recognised as but that no decoder here reads
// ("AVIF", "KTX2", "TGA", ...); none for every other content.
std::optional<std::string_view> unsupported_format_name(Bytes bytes);

}  // namespace orvel::image
