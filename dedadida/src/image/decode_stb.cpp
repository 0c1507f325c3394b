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
MaybeDecoded decode_bmp(Bytes bytes) { return decode_with_stb(bytes, false); }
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
