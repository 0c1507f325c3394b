#include <array>
#include <cstring>
#include <string_view>

#include "base/huge_pages.h"
#include "base/utf8.h"
#include "dedadida/image_load.h"
#include "decoded_image.h"

namespace orvel {
namespace image {

std::uint32_t bytes_per_pixel(Layout layout) {
  constexpr std::array<std::uint32_t, 10> kSizes{1, 2, 3, 4, 2, 4, 6, 8, 12, 16};
  return kSizes[static_cast<std::size_t>(layout)];
}

namespace {
thread_local std::uint64_t t_allowance = UINT64_MAX;
thread_local bool t_refused = false;
}  // namespace

DecodeAllowance::DecodeAllowance(std::uint64_t bytes) : previous_(t_allowance), previous_refused_(t_refused) {
  t_allowance = bytes;
  t_refused = false;
}
DecodeAllowance::~DecodeAllowance() {
  t_allowance = previous_;
  t_refused = previous_refused_;
}
bool DecodeAllowance::refused() const { return t_refused; }

bool admit(std::uint64_t width, std::uint64_t height, Layout layout) {
  if (width == 0 || height == 0 || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) return false;
  if (width > kMaxDecodedPixels / height) return false;  // also keeps the products below from overflowing
  std::uint64_t pixels = width * height;
  if (pixels * (bytes_per_pixel(layout) + 16) > t_allowance) {
    t_refused = true;
    return false;
  }
  return pixels * bytes_per_pixel(layout) <= kMaxDecodedImageBytes;
}

Decoded make_decoded(Layout layout, std::uint32_t width, std::uint32_t height) {
  Decoded d{layout, width, height, {}};
  // Decoders write every byte: backed in one step rather than a page fault per page.
  reserve_fresh(d.data, std::size_t{width} * height * bytes_per_pixel(layout));
  d.data.resize(std::size_t{width} * height * bytes_per_pixel(layout));
  return d;
}

namespace {

struct Signature {
  std::string_view bytes;  // '?' where any byte matches
  bool any_marks;
  Format format;
};

using namespace std::string_view_literals;
const std::array<Signature, 22> kSignatures{{
    {"\x89PNG\r\n\x1A\n"sv, false, Format::Png},
    {"\xFF\xD8\xFF"sv, false, Format::Jpeg},
    {"GIF89a"sv, false, Format::Gif},
    {"GIF87a"sv, false, Format::Gif},
    {"RIFF????WEBP"sv, true, Format::Webp},
    {"MM\x00\x2A"sv, false, Format::Tiff},
    {"II\x2A\x00"sv, false, Format::Tiff},
    {"DDS "sv, false, Format::Dds},
    {"BM"sv, false, Format::Bmp},
    {"\x00\x00\x01\x00"sv, false, Format::Ico},
    {"#?RADIANCE"sv, false, Format::Hdr},
    {"\x00\x00??ftypavif"sv, true, Format::Avif},
    {"\x76\x2F\x31\x01"sv, false, Format::Exr},
    {"qoif"sv, false, Format::Qoi},
    {"P1"sv, false, Format::Pnm},
    {"P2"sv, false, Format::Pnm},
    {"P3"sv, false, Format::Pnm},
    {"P4"sv, false, Format::Pnm},
    {"P5"sv, false, Format::Pnm},
    {"P6"sv, false, Format::Pnm},
    {"P7"sv, false, Format::Pnm},
    {"farbfeld"sv, false, Format::Farbfeld},
}};

bool matches(const Signature& sig, Bytes bytes) {
  if (bytes.size() < sig.bytes.size()) return false;
  for (std::size_t i = 0; i < sig.bytes.size(); ++i) {
    if (sig.any_marks && sig.bytes[i] == '?') continue;
    if (bytes[i] != static_cast<std::uint8_t>(sig.bytes[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<Format> sniff_format(Bytes bytes) {
  for (const auto& sig : kSignatures) {
    if (matches(sig, bytes)) return sig.format;
  }
  return std::nullopt;
}

MaybeDecoded decode_any(Bytes bytes) {
  auto format = sniff_format(bytes);
  if (!format) return std::nullopt;
  switch (*format) {
    case Format::Png: return decode_png(bytes);
    case Format::Jpeg: return decode_jpeg(bytes);
    case Format::Gif: return decode_gif(bytes);
    case Format::Webp: return decode_webp(bytes);
    case Format::Tiff: return decode_tiff(bytes);
    case Format::Dds: return decode_dds(bytes);
    case Format::Bmp: return decode_bmp(bytes);
    case Format::Ico: return decode_ico(bytes);
    case Format::Hdr: return decode_hdr(bytes);
    case Format::Avif: return std::nullopt;
    case Format::Exr: return decode_exr(bytes);
    case Format::Qoi: return decode_qoi(bytes);
    case Format::Pnm: return decode_pnm(bytes);
    case Format::Farbfeld: return decode_farbfeld(bytes);
  }
  return std::nullopt;
}

namespace {

template <class T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Channel reads for each layout: (samples per pixel, sample reader, scale).
void convert(const Decoded& d, std::vector<Vec4>& out) {
  const std::size_t n = std::size_t{d.width} * d.height;
  reserve_fresh(out, n);
  out.resize(n);
  const std::uint8_t* p = d.data.data();
  constexpr float k8 = 1.0f / 255.0f;
  constexpr float k16 = 1.0f / 65535.0f;
  for (std::size_t i = 0; i < n; ++i) {
    Vec4& px = out[i];
    switch (d.layout) {
      case Layout::Grey8: px.x = px.y = px.z = p[i] * k8, px.w = 1; break;
      case Layout::GreyAlpha8: px.x = px.y = px.z = p[2 * i] * k8, px.w = p[2 * i + 1] * k8; break;
      case Layout::Rgb8: px = {p[3 * i] * k8, p[3 * i + 1] * k8, p[3 * i + 2] * k8, 1}; break;
      case Layout::Rgba8: px = {p[4 * i] * k8, p[4 * i + 1] * k8, p[4 * i + 2] * k8, p[4 * i + 3] * k8}; break;
      case Layout::Grey16: px.x = px.y = px.z = load<std::uint16_t>(p + 2 * i) * k16, px.w = 1; break;
      case Layout::GreyAlpha16:
        px.x = px.y = px.z = load<std::uint16_t>(p + 4 * i) * k16;
        px.w = load<std::uint16_t>(p + 4 * i + 2) * k16;
        break;
      case Layout::Rgb16: {
        const std::uint8_t* q = p + 6 * i;
        px = {load<std::uint16_t>(q) * k16, load<std::uint16_t>(q + 2) * k16, load<std::uint16_t>(q + 4) * k16, 1};
        break;
      }
      case Layout::Rgba16: {
        const std::uint8_t* q = p + 8 * i;
        px = {load<std::uint16_t>(q) * k16, load<std::uint16_t>(q + 2) * k16, load<std::uint16_t>(q + 4) * k16,
              load<std::uint16_t>(q + 6) * k16};
        break;
      }
      case Layout::RgbF32: {
        const std::uint8_t* q = p + 12 * i;
        px = {load<float>(q), load<float>(q + 4), load<float>(q + 8), 1};
        break;
      }
      case Layout::RgbaF32: px = load<Vec4>(p + 16 * i); break;
    }
  }
}

// The 8-bit layouts as RGBA bytes; false for the others.
bool convert_8bit(const Decoded& d, std::vector<std::array<std::uint8_t, 4>>& out) {
  if (d.layout != Layout::Grey8 && d.layout != Layout::GreyAlpha8 && d.layout != Layout::Rgb8 &&
      d.layout != Layout::Rgba8) {
    return false;
  }
  const std::size_t n = std::size_t{d.width} * d.height;
  out.reserve(n);
  const std::uint8_t* p = d.data.data();
  for (std::size_t i = 0; i < n; ++i) {
    switch (d.layout) {
      case Layout::Grey8: out.push_back({p[i], p[i], p[i], 255}); break;
      case Layout::GreyAlpha8: out.push_back({p[2 * i], p[2 * i], p[2 * i], p[2 * i + 1]}); break;
      case Layout::Rgb8: out.push_back({p[3 * i], p[3 * i + 1], p[3 * i + 2], 255}); break;
      default: out.push_back({p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]}); break;
    }
  }
  return true;
}

}  // namespace
}  // namespace image

std::string_view image_load_error_name(ImageLoadError error) {
  return error == ImageLoadError::UnsupportedFormat ? "UnsupportedFormat" : "FormatCorrupt";
}

Result<LoadedImage, ImageLoadError> decode_image_rgba_f32(std::span<const std::uint8_t> bytes, std::string name,
                                                         bool premultiply) {
  auto decoded = image::decode_any(bytes);
  if (!decoded || decoded->data.size() != std::size_t{decoded->width} * decoded->height *
                                              image::bytes_per_pixel(decoded->layout)) {
    return Err{ImageLoadError::FormatCorrupt};
  }
  LoadedImage out{std::move(name), {}, decoded->width, decoded->height};
  image::convert(*decoded, out.pixels);
  out.premultiplied = premultiply;
  if (premultiply) {
    for (auto& px : out.pixels) {
      px.x *= px.w;
      px.y *= px.w;
      px.z *= px.w;
    }
  }
  return out;
}

Result<LoadedImage, ImageLoadError> decode_texture_image(std::span<const std::uint8_t> bytes, std::string name) {
  auto decoded = image::decode_any(bytes);
  if (!decoded || decoded->data.size() != std::size_t{decoded->width} * decoded->height *
                                              image::bytes_per_pixel(decoded->layout)) {
    return Err{ImageLoadError::FormatCorrupt};
  }
  LoadedImage out{std::move(name), {}, decoded->width, decoded->height};
  if (!image::convert_8bit(*decoded, out.pixels8)) image::convert(*decoded, out.pixels);
  return out;
}

Result<LoadedImage, ImageLoadError> load_image_file(const PersistentFile& file, bool premultiply) {
  const FileBytes bytes = file.read();
  return decode_image_rgba_f32(bytes, file.file_name(), premultiply);
}

Result<LoadedImage, ImageLoadError> load_texture_image_file(const PersistentFile& file) {
  return load_image_file(file, false);
}

}  // namespace orvel
