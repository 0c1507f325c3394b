/*
 * Makes a small RGBA8 preview of an encoded image. PNG and JPEG are first tried as streams that
 * feed rows to a Reducer, without holding the whole image; other formats, and streams that report
 * Unsupported, are decoded in full and fed row by row through to_rgba8. The Reducer adds each
 * texel to its preview cell and divides at the end. Its calls must run in order: start, then row
 * for each source row, then finish once.
 */
#include "dedadida/image_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "decoded_image.h"

namespace orvel {
namespace image {

namespace {

std::uint8_t from8(const std::uint8_t* p) { return *p; }

std::uint8_t from16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  // Rounds to nearest: 128 gives 65407 / 65535 = 0, 129 gives 65662 / 65535 = 1, and 65535 gives
  // 255.
  return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

std::uint8_t from_float(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  if (!(v > 0.0f)) return 0;  // NaN too
  // Adding 0.5 before the cut rounds to nearest: 0.5 gives 128, and 1 gives 255.5, cut to 255.
  // Larger values and infinity are held at 1 first, so the cast stays in range.
  return static_cast<std::uint8_t>(std::min(v, 1.0f) * 255.0f + 0.5f);
}

// Texels of `kChannels` samples of `kBytes` each: grey (1), grey and alpha (2), RGB (3) or RGBA (4).
template <int kChannels, int kBytes, std::uint8_t (*kTo8)(const std::uint8_t*)>
void texels_to_rgba8(const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst) {
  for (std::uint32_t i = 0; i < count; ++i, src += kChannels * kBytes, dst += 4) {
    if constexpr (kChannels <= 2) {
      dst[0] = dst[1] = dst[2] = kTo8(src);
    } else {
      for (int c = 0; c < 3; ++c) dst[c] = kTo8(src + c * kBytes);
    }
    // An even channel count means the last sample is alpha; grey and RGB get an opaque 255.
    dst[3] = kChannels % 2 == 0 ? kTo8(src + (kChannels - 1) * kBytes) : 255;
  }
}

}  // namespace

// Converts one run of texels; dst needs room for 4 * count bytes. 16-bit and float samples are
// read in host byte order.
void to_rgba8(Layout layout, const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst) {
  switch (layout) {
    case Layout::Grey8: return texels_to_rgba8<1, 1, from8>(src, count, dst);
    case Layout::GreyAlpha8: return texels_to_rgba8<2, 1, from8>(src, count, dst);
    case Layout::Rgb8: return texels_to_rgba8<3, 1, from8>(src, count, dst);
    case Layout::Rgba8: return texels_to_rgba8<4, 1, from8>(src, count, dst);
    case Layout::Grey16: return texels_to_rgba8<1, 2, from16>(src, count, dst);
    case Layout::GreyAlpha16: return texels_to_rgba8<2, 2, from16>(src, count, dst);
    case Layout::Rgb16: return texels_to_rgba8<3, 2, from16>(src, count, dst);
    case Layout::Rgba16: return texels_to_rgba8<4, 2, from16>(src, count, dst);
    case Layout::RgbF32: return texels_to_rgba8<3, 4, from_float>(src, count, dst);
    case Layout::RgbaF32: return texels_to_rgba8<4, 4, from_float>(src, count, dst);
  }
}

namespace {

// Box-averages the rows into the preview and notes whether every texel is grey.
class Reducer final : public RowSink {
 public:
  explicit Reducer(std::uint32_t max_side) : max_side_(max_side) {}

  // Returns false on an oversized image and remembers why, so that decode_image_preview can tell a
  // refusal from damaged data.
  bool start(std::uint32_t width, std::uint32_t height) override {
    // A row's buffers and the decode's time stay bounded; such an image is too large.
    if (width > kMaxRowTexels || std::uint64_t{width} * height > kMaxDecodedPixels) {
      refused_ = true;
      return false;
    }
    width_ = width;
    height_ = height;
    const auto [pw, ph] = preview_size(width, height, max_side_);
    out_.width = pw;
    out_.height = ph;
    column_.resize(width);
    // Maps source columns to preview columns once, for reuse by each row: with 1000 columns into
    // 256, column 999 gives 255. The product can pass 32 bits, hence the wider type.
    for (std::uint32_t x = 0; x < width; ++x) column_[x] = static_cast<std::uint32_t>(std::uint64_t{x} * pw / width);
    sums_.assign(std::size_t{pw} * ph * 4, 0);
    counts_.assign(std::size_t{pw} * ph, 0);
    return true;
  }

  void row(const std::uint8_t* rgba) override {
    // Rows are scaled like columns. y_ must stay below height_, otherwise py points past the last
    // preview row.
    const std::uint32_t py = static_cast<std::uint32_t>(std::uint64_t{y_} * out_.height / height_);
    std::uint64_t* sums = sums_.data() + std::size_t{py} * out_.width * 4;
    std::uint32_t* counts = counts_.data() + std::size_t{py} * out_.width;
    for (std::uint32_t x = 0; x < width_; ++x) {
      const std::uint8_t* p = rgba + 4 * x;
      // One texel over the tolerance settles it for the whole image. Neighbouring channels may
      // differ by 8, so 100, 108, 116 still counts as grey.
      if (std::abs(p[0] - p[1]) > 8 || std::abs(p[1] - p[2]) > 8) out_.grayscale = false;
      const std::uint32_t px = column_[x];
      for (int c = 0; c < 4; ++c) sums[4 * px + c] += p[c];
      ++counts[px];
    }
    ++y_;
  }

  ImagePreview finish() {
    out_.rgba.resize(sums_.size());
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      // At least 1, so a cell without texels does not divide by zero. Half of n is added to round:
      // a sum of 10 over 4 texels gives 12 / 4 = 3.
      const std::uint64_t n = std::max<std::uint32_t>(counts_[i], 1);
      for (int c = 0; c < 4; ++c) out_.rgba[4 * i + c] = static_cast<std::uint8_t>((sums_[4 * i + c] + n / 2) / n);
    }
    return std::move(out_);
  }
  // Requires a nonzero height, so a reducer that was never started does not count as complete.
  bool complete() const { return height_ > 0 && y_ == height_; }
  bool refused() const { return refused_; }

 private:
  // 262144 texels, which makes an RGBA8 row at most 1 MiB.
  static constexpr std::uint32_t kMaxRowTexels = 1u << 18;
  bool refused_ = false;
  std::uint32_t max_side_;
  std::uint32_t width_ = 0, height_ = 0, y_ = 0;
  std::vector<std::uint32_t> column_;
  std::vector<std::uint64_t> sums_;
  std::vector<std::uint32_t> counts_;
  ImagePreview out_;
};

}  // namespace
}  // namespace image

// Shrinks so that the longer side becomes max_side, and never enlarges. With a limit of 256, 4000
// by 3000 becomes 256 by 192; 4000 by 3 would round to a height of 0 and is held at 1.
std::array<std::uint32_t, 2> preview_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
  const std::uint32_t longer = std::max(width, height);
  if (longer <= max_side) return {width, height};
  const double r = static_cast<double>(max_side) / longer;
  auto side = [r](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * r)));
  };
  return {side(width), side(height)};
}

Result<ImagePreview, ImageLoadError> decode_image_preview(std::span<const std::uint8_t> bytes, std::uint32_t max_side,
                                                          std::uint64_t max_decode_bytes) {
  using namespace image;
  const std::optional<Format> format = sniff_format(bytes);
  if (!format) return Err{ImageLoadError::FormatCorrupt};
  Reducer reducer(std::max<std::uint32_t>(max_side, 1));
  std::vector<std::uint8_t> scratch;
  // Stays Unsupported for formats without a stream, which leads to the full decode. start does not
  // reset y_, so that path relies on an Unsupported stream having delivered no rows.
  Streamed streamed = Streamed::Unsupported;
  if (*format == Format::Png) streamed = stream_png(bytes, reducer, scratch);
  if (*format == Format::Jpeg) streamed = stream_jpeg(bytes, max_side, reducer, scratch);
  // Tested before Failed, because a stream stopped by the reducer's refusal must be reported as
  // too large, not as corrupt.
  if (reducer.refused()) return Err{ImageLoadError::UnsupportedFormat};
  if (streamed == Streamed::Failed) return Err{ImageLoadError::FormatCorrupt};
  if (streamed == Streamed::Done) {
    // A stream that ends without the full number of rows is treated as corrupt instead of giving a
    // partly filled preview.
    if (!reducer.complete()) return Err{ImageLoadError::FormatCorrupt};
    return reducer.finish();
  }
  MaybeDecoded decoded;
  {
    // The allowance counts the decoded samples as the decoder keeps them.
    const DecodeAllowance allowance(max_decode_bytes, kMaxDecodedPixels);
    decoded = decode_any(bytes);
    // Must be asked while the allowance is still in scope. It separates an image over the limits
    // from one that failed to decode.
    if (!decoded && allowance.refused()) return Err{ImageLoadError::UnsupportedFormat};
  }
  if (!decoded || decoded->data.size() != std::size_t{decoded->width} * decoded->height *
                                              bytes_per_pixel(decoded->layout)) {
    return Err{ImageLoadError::FormatCorrupt};
  }
  // Checks the actual buffer against the byte limit as well, independently of what the allowance
  // recorded.
  if (decoded->data.size() > max_decode_bytes) return Err{ImageLoadError::UnsupportedFormat};
  reducer.start(decoded->width, decoded->height);
  scratch.resize(std::size_t{decoded->width} * 4);
  const std::size_t stride = std::size_t{decoded->width} * bytes_per_pixel(decoded->layout);
  for (std::uint32_t y = 0; y < decoded->height; ++y) {
    to_rgba8(decoded->layout, decoded->data.data() + y * stride, decoded->width, scratch.data());
    reducer.row(scratch.data());
  }
  return reducer.finish();
}

}  // namespace orvel
