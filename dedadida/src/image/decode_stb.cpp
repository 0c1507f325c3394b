// GIF (first frame), BMP and Radiance HDR through stb_image.
#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <memory>

#include "decoded_image.h"

namespace orvel::image {

namespace {

struct StbFree {
  void operator()(void* p) const { stbi_image_free(p); }
};

Layout layout_for(int channels, bool hdr) {
  if (hdr) return channels == 4 ? Layout::RgbaF32 : Layout::RgbF32;
  switch (channels) {
    case 1: return Layout::Grey8;
    case 2: return Layout::GreyAlpha8;
    case 3: return Layout::Rgb8;
    default: return Layout::Rgba8;
  }
}

MaybeDecoded decode_with_stb(Bytes bytes, bool hdr) {
  if (bytes.size() > 0x7FFFFFFF) return std::nullopt;
  const auto* data = bytes.data();
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, n = 0;
  // The header alone gives the size; the widest layout it could decode into is checked.
  if (!stbi_info_from_memory(data, len, &w, &h, &n)) return std::nullopt;
  if (hdr != static_cast<bool>(stbi_is_hdr_from_memory(data, len))) return std::nullopt;
  const int want = hdr ? 3 : (n == 1 || n == 2 || n == 3 ? n : 4);
  Layout layout = layout_for(want, hdr);
  if (!admit(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), layout)) return std::nullopt;
  int dw = 0, dh = 0, dn = 0;
  std::unique_ptr<void, StbFree> pixels(hdr ? static_cast<void*>(stbi_loadf_from_memory(data, len, &dw, &dh, &dn, want))
                                            : static_cast<void*>(stbi_load_from_memory(data, len, &dw, &dh, &dn, want)));
  if (!pixels || dw != w || dh != h) return std::nullopt;
  Decoded out = make_decoded(layout, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  std::memcpy(out.data.data(), pixels.get(), out.data.size());
  return out;
}

}  // namespace

MaybeDecoded decode_gif(Bytes bytes) { return decode_with_stb(bytes, false); }

namespace {
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
}  // namespace

// stb reads missing bytes as zeros, so a short file claiming a large image would decode
// into a large blank one. The pixel data must be there: whole rows for uncompressed
// images, and for run-length coding at least two bytes per 255 pixels.
MaybeDecoded decode_bmp(Bytes bytes) {
  if (bytes.size() < 30) return std::nullopt;
  const std::uint32_t data_at = le32(bytes.data() + 10);
  const std::uint32_t header = le32(bytes.data() + 14);
  std::uint64_t w = 0, h = 0, bpp = 0, compression = 0;
  if (header == 12) {
    w = bytes[18] | (bytes[19] << 8);
    h = bytes[20] | (bytes[21] << 8);
    bpp = bytes[24] | (bytes[25] << 8);
  } else {
    if (bytes.size() < 34) return std::nullopt;
    const auto sw = static_cast<std::int32_t>(le32(bytes.data() + 18));
    const auto sh = static_cast<std::int32_t>(le32(bytes.data() + 22));
    w = static_cast<std::uint64_t>(sw < 0 ? -std::int64_t{sw} : sw);
    h = static_cast<std::uint64_t>(sh < 0 ? -std::int64_t{sh} : sh);
    bpp = bytes[28] | (bytes[29] << 8);
    compression = le32(bytes.data() + 30);
  }
  if (data_at > bytes.size() || w == 0 || h == 0) return std::nullopt;
  const std::uint64_t available = bytes.size() - data_at;
  if (compression == 1 || compression == 2) {
    if (available < 2 * ((w * h + 254) / 255)) return std::nullopt;
  } else if ((w * bpp + 31) / 32 * 4 * h > available) {
    return std::nullopt;
  }
  return decode_with_stb(bytes, false);
}
// stb reads missing bytes as zeros, so a cut-off Radiance file would come back black.
// Every scan line needs at least 4 x width bytes flat or 4 + 8 per 127 pixels run-length
// coded; data shorter than that for the declared height is refused.
MaybeDecoded decode_hdr(Bytes bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t header_end = text.find("\n\n");
  if (header_end == std::string_view::npos) return std::nullopt;
  std::size_t line_end = text.find('\n', header_end + 2);
  if (line_end == std::string_view::npos) return std::nullopt;
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF)), &w, &h,
                             &n)) {
    return std::nullopt;
  }
  const std::uint64_t uw = static_cast<std::uint64_t>(w), uh = static_cast<std::uint64_t>(h);
  const std::uint64_t per_line = (uw >= 8 && uw < 32768) ? std::min(4 * uw, 4 + 8 * ((uw + 126) / 127)) : 4 * uw;
  if (bytes.size() - (line_end + 1) < per_line * uh) return std::nullopt;
  return decode_with_stb(bytes, true);
}

}  // namespace orvel::image
