/*
 * Decodes the largest image of an icon file. `decode_ico` picks the entry from the directory and
 * hands it to the PNG decoder when it starts with the PNG signature. Otherwise `decode_dib` wraps
 * it as a BMP file in memory, decodes that, and turns the icon's one-bit mask into alpha.
 */
#include <cstring>
#include <vector>

#include "decoded_image.h"

namespace orvel::image {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A DIB entry holds the XOR image and the AND mask stacked, so its header height is
// doubled. It becomes a BMP file of the XOR image for the BMP decoder; the mask is
// applied after, for images without their own alpha.
MaybeDecoded decode_dib(Bytes entry) {
  if (entry.size() < 40) return std::nullopt;
  const std::uint32_t header_size = le32(entry.data());
  if (header_size < 40 || header_size > entry.size()) return std::nullopt;
  const std::int32_t width = static_cast<std::int32_t>(le32(entry.data() + 4));
  const std::int32_t height2 = static_cast<std::int32_t>(le32(entry.data() + 8));
  const std::uint16_t bpp = le16(entry.data() + 14);
  std::uint32_t colours = le32(entry.data() + 32);
  // A stacked height of at least 2 leaves at least one row after halving.
  if (width <= 0 || height2 <= 1 || bpp == 0 || bpp > 32) return std::nullopt;
  // A stored count of 0 stands for the full palette, for example 16 colours at 4 bits.
  if (colours == 0 && bpp <= 8) colours = 1u << bpp;
  if (colours > 256) return std::nullopt;
  const std::int32_t height = height2 / 2;
  std::vector<std::uint8_t> bmp(14 + entry.size());
  // Pixels follow the 14-byte file header, the DIB header and the palette: 14 + 40 + 16 * 4 = 118
  // for a 4-bit image with 16 colours.
  const std::uint32_t off_bits = 14 + header_size + (bpp <= 8 ? colours * 4 : 0);
  const std::uint32_t file_size = static_cast<std::uint32_t>(bmp.size());
  bmp[0] = 'B', bmp[1] = 'M';
  std::memcpy(&bmp[2], &file_size, 4);
  std::memcpy(&bmp[10], &off_bits, 4);
  std::memcpy(&bmp[14], entry.data(), entry.size());
  // Replaces the doubled height in the copied header, so the BMP decoder stops before the mask
  // rows.
  std::memcpy(&bmp[14 + 8], &height, 4);
  MaybeDecoded image = decode_bmp(bmp);
  // Images of 32 bits keep the alpha they were decoded with. The loop below copies three bytes per
  // pixel, so any other layout is returned as it is.
  if (!image || bpp == 32 || image->layout != Layout::Rgb8) return image;
  const std::uint64_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  // Rows are padded to 4 bytes: 20 pixels at 4 bits take 12 bytes, and their mask row takes 4.
  const std::uint64_t xor_stride = (w * bpp + 31) / 32 * 4;
  const std::uint64_t mask_stride = (w + 31) / 32 * 4;
  const std::uint64_t mask_at = header_size + (bpp <= 8 ? colours * 4ull : 0) + xor_stride * h;
  // Without a complete mask the image is still returned, just with no mask applied.
  if (mask_at > entry.size() || mask_stride * h > entry.size() - mask_at) return image;
  Decoded rgba = make_decoded(Layout::Rgba8, image->width, image->height);
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::uint8_t* mask_row = entry.data() + mask_at + (h - 1 - y) * mask_stride;  // rows bottom-up
    for (std::uint64_t x = 0; x < w; ++x) {
      std::memcpy(&rgba.data[4 * (y * w + x)], &image->data[3 * (y * w + x)], 3);
      // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1. A set bit means
      // transparent.
      const bool transparent = (mask_row[x / 8] >> (7 - x % 8)) & 1;
      rgba.data[4 * (y * w + x) + 3] = transparent ? 0 : 255;
    }
  }
  return rgba;
}

}  // namespace

MaybeDecoded decode_ico(Bytes bytes) {
  if (bytes.size() < 6) return std::nullopt;
  const std::size_t count = le16(bytes.data() + 4);
  if (count == 0 || bytes.size() < 6 + 16 * count) return std::nullopt;
  // The largest entry; a stored size 0 means 256.
  std::size_t best = count;
  std::uint32_t best_area = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = bytes.data() + 6 + 16 * i;
    const std::uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    // The strict comparison keeps the first of equally large entries. Sides are at least 1, so the
    // first entry always beats 0 and `best` ends up a valid index.
    if (w * h > best_area) best_area = w * h, best = i;
  }
  const std::uint8_t* e = bytes.data() + 6 + 16 * best;
  const std::uint32_t size = le32(e + 8), offset = le32(e + 12);
  // At least 8 bytes are needed for the signature comparison below.
  if (offset > bytes.size() || size > bytes.size() - offset || size < 8) return std::nullopt;
  Bytes entry = bytes.subspan(offset, size);
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(entry.data(), kPng, 8) == 0) return decode_png(entry);
  return decode_dib(entry);
}

}  // namespace orvel::image
