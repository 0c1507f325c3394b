/*
 * Decodes the first surface of a DDS file to 8-bit RGBA. `decode_dds` reads size and pixel format
 * from the header, then either passes compressed blocks to squish or unpacks each pixel through
 * its channel masks. Both paths compare the data length with what the size needs before they
 * allocate or read pixels.
 */
#include <squish.h>

#include <cstring>

#include "decoded_image.h"

namespace orvel::image {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Packs the characters in the order `le32` reads them, first character lowest, so the result
// compares directly with the header field.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
         (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

// Value of a masked channel scaled to 8 bits; 255 when the mask is empty (alpha) or 0.
std::uint8_t extract(std::uint32_t px, std::uint32_t mask, std::uint8_t empty) {
  if (mask == 0) return empty;
  // The zero mask has to be handled first, because counting trailing zeros of 0 is undefined.
  int shift = __builtin_ctz(mask);
  std::uint32_t max = mask >> shift;
  std::uint32_t v = (px & mask) >> shift;
  // Rounded to nearest: with mask 0xF800 the maximum is 31, and a value of 16 gives (4080 + 15) /
  // 31 = 132.
  return static_cast<std::uint8_t>((v * 255u + max / 2) / max);
}

}  // namespace

// The first surface at full size: DXT1-5 (BC1-3) through squish, uncompressed masked
// RGB(A) and luminance by hand.
MaybeDecoded decode_dds(Bytes bytes) {
  // The 4-byte signature and the 124-byte header make up the 128 bytes skipped below.
  if (bytes.size() < 128 || le32(bytes.data() + 4) != 124) return std::nullopt;
  const std::uint8_t* hd = bytes.data() + 4;
  const std::uint32_t h = le32(hd + 8), w = le32(hd + 12);
  const std::uint8_t* pf = hd + 72;
  const std::uint32_t pf_flags = le32(pf + 4), cc = le32(pf + 8), bits = le32(pf + 12);
  const std::uint32_t masks[4] = {le32(pf + 16), le32(pf + 20), le32(pf + 24), le32(pf + 28)};
  if (!admit(w, h, Layout::Rgba8)) return std::nullopt;
  Bytes data = bytes.subspan(128);
  constexpr std::uint32_t kFourCC = 0x4, kAlphaPixels = 0x1, kRgb = 0x40, kLuminance = 0x20000;
  if (pf_flags & kFourCC) {
    int flags = 0;
    if (cc == fourcc("DXT1")) flags = squish::kDxt1;
    else if (cc == fourcc("DXT3") || cc == fourcc("DXT2")) flags = squish::kDxt3;
    else if (cc == fourcc("DXT5") || cc == fourcc("DXT4")) flags = squish::kDxt5;
    else return std::nullopt;  // BC4-7, DX10 headers and float formats are not read
    // Partial blocks at the edges count whole: 5 x 5 pixels take 2 * 2 = 4 blocks, 32 bytes for
    // DXT1 and 64 for the others.
    const std::uint64_t blocks = std::uint64_t{(w + 3) / 4} * ((h + 3) / 4);
    // squish is given no data length, so this test is what keeps it inside the input.
    if (data.size() < blocks * (flags == squish::kDxt1 ? 8 : 16)) return std::nullopt;
    Decoded out = make_decoded(Layout::Rgba8, w, h);
    squish::DecompressImage(out.data.data(), static_cast<int>(w), static_cast<int>(h), data.data(), flags);
    return out;
  }
  if (!(pf_flags & (kRgb | kLuminance)) || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return std::nullopt;
  }
  const std::uint32_t bpp = bits / 8;
  const std::uint64_t pitch = std::uint64_t{w} * bpp;
  // Dividing the data size by the height avoids multiplying the pitch up.
  if (data.size() / h < pitch) return std::nullopt;
  Decoded out = make_decoded(Layout::Rgba8, w, h);
  // Without the alpha flag the mask becomes 0, and `extract` then returns 255, opaque.
  const std::uint32_t amask = (pf_flags & kAlphaPixels) ? masks[3] : 0;
  for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i) {
    std::uint32_t px = 0;
    // Copies just the pixel's own bytes; for 24 bits the top byte of `px` stays 0.
    std::memcpy(&px, data.data() + i * bpp, bpp);
    std::uint8_t* dst = out.data.data() + 4 * i;
    if (pf_flags & kRgb) {
      dst[0] = extract(px, masks[0], 0), dst[1] = extract(px, masks[1], 0), dst[2] = extract(px, masks[2], 0);
    } else {
      dst[0] = dst[1] = dst[2] = extract(px, masks[0], 0);
    }
    dst[3] = extract(px, amask, 255);
  }
  return out;
}

}  // namespace orvel::image
