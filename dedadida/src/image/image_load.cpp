/*
 * Recognises an image by its first bytes, sends it to the matching decoder and turns the result
 * into a LoadedImage. One path converts the samples to float RGBA, optionally premultiplied; the
 * texture path keeps them in their source layout. Both check that the sample buffer has exactly
 * the size its dimensions and layout call for before using it. Separately, DecodeAllowance objects
 * form a per-thread stack of limits, and admit tests a proposed image size against the fixed
 * bounds and that whole stack.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "base/huge_pages.h"
#include "base/utf8.h"
#include "dedadida/image_load.h"
#include "decoded_image.h"

namespace orvel {
namespace image {

namespace {
// Innermost live allowance of this thread; previous_ links lead outwards to the enclosing ones.
thread_local DecodeAllowance* t_allowance = nullptr;
}  // namespace

// Pushes this allowance onto the thread's stack; previous_ takes the old top before it is
// replaced. Allowances must end on the thread that made them, last made first, or the destructor
// restores the wrong top.
DecodeAllowance::DecodeAllowance(std::uint64_t bytes, std::uint64_t max_pixels)
    : bytes_(bytes), max_pixels_(max_pixels), previous_(t_allowance) {
  t_allowance = this;
}
DecodeAllowance::~DecodeAllowance() { t_allowance = previous_; }

namespace {
// Returns UINT64_MAX instead of wrapping, so a huge size cannot turn into a small one that passes
// a limit. The test for b != 0 guards the division.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}
}  // namespace

// Decides whether an image of this size may be decoded. Zero-sized images are refused before
// anything is recorded, so the allowances keep their earlier values.
bool admit(std::uint64_t width, std::uint64_t height, Layout layout) {
  if (width == 0 || height == 0) return false;
  const std::uint64_t pixels = saturating_product(width, height);
  ImageSize size{width, height, saturating_product(pixels, bytes_per_pixel(layout))};
  using Bound = ImageSize::Bound;
  if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu || size.bytes > kMaxDecodedImageBytes) {
    size.refused_by = Bound::Image;
    size.limit = kMaxDecodedImageBytes;
  }
  // Walks from the innermost allowance outwards and stops at the first refusal, so refused_by and
  // limit describe that one. An inner allowance can tighten an outer one but not loosen it.
  for (const DecodeAllowance* a = t_allowance; a && size.refused_by == Bound::None; a = a->previous_) {
    if (pixels > a->max_pixels_) {
      size.refused_by = Bound::Pixels;
      size.limit = a->max_pixels_;
    } else if (size.bytes > a->bytes_) {
      size.refused_by = Bound::Allowance;
      size.limit = a->bytes_;
    }
  }
  // The outcome goes to the whole stack, not just to the allowance that refused, so an outer scope
  // can also see what was asked. largest_asked_ counts refused sizes too.
  for (DecodeAllowance* a = t_allowance; a; a = a->previous_) {
    a->last_ = size;
    a->largest_asked_ = std::max(a->largest_asked_, size.bytes);
  }
  return size.refused_by == Bound::None;
}

// Moves the samples over in their source layout and leaves pixels empty, so write_image_file
// rejects such an image.
LoadedImage image_from_decoded(Decoded decoded, std::string name) {
  LoadedImage out{std::move(name), {}, decoded.width, decoded.height};
  out.layout = decoded.layout;
  out.samples = std::move(decoded.data);
  return out;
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
  // Needed because '?' can also be a real byte: "#?RADIANCE" has to match it literally.
  bool any_marks;
  Format format;
};

using namespace std::string_view_literals;
// Tried in order, and the first match wins. The sv suffix keeps zero bytes inside a signature;
// without it the text would end at the first one.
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
    // The cast matters where char is signed: the byte 0x89 is 137 in the file but would compare as
    // -119 from the string.
    if (bytes[i] != static_cast<std::uint8_t>(sig.bytes[i])) return false;
  }
  return true;
}

// The header of a TGA file, which has no signature: the image and colour-map types, sizes
// and depths must all be ones the format defines. A TGA 2.0 file also ends in its own mark.
bool looks_like_tga(Bytes b) {
  constexpr std::string_view kFooter{"TRUEVISION-XFILE.\0", 18};
  // The file must hold at least the 18-byte header and the 26-byte footer, whose last 18 bytes are
  // the mark, final zero included.
  if (b.size() >= 18 + 26 &&
      std::memcmp(b.data() + b.size() - kFooter.size(), kFooter.data(), kFooter.size()) == 0) {
    return true;
  }
  // b[0] is the length of the ID field that follows the header, so the file must be long enough
  // for both.
  if (b.size() < 18 || b.size() < 18u + b[0]) return false;
  const std::uint8_t map_type = b[1], type = b[2], depth = b[16], descriptor = b[17];
  // Little-endian pairs: the bytes 0x80 and 0x02 give 128 + 512 = 640.
  const unsigned width = b[12] | b[13] << 8, height = b[14] | b[15] << 8;
  if (map_type > 1 || width == 0 || height == 0 || (descriptor & 0xC0) != 0) return false;
  const bool mapped = type == 1 || type == 9, truecolour = type == 2 || type == 10, grey = type == 3 || type == 11;
  // Colour-mapped images need a map, with b[7] as the bits per map entry; depth is then the size
  // of an index, not of a colour.
  if (mapped) return map_type == 1 && (depth == 8 || depth == 16) && (b[7] == 15 || b[7] == 16 || b[7] == 24 || b[7] == 32);
  if (truecolour) return depth == 15 || depth == 16 || depth == 24 || depth == 32;
  return grey && (depth == 8 || depth == 16);
}

struct UnsupportedSignature {
  std::string_view bytes;
  std::string_view name;
};
const std::array<UnsupportedSignature, 5> kUnsupported{{
    {"\xABKTX 20\xBB\r\n\x1A\n"sv, "KTX2"},
    {"\xABKTX 11\xBB\r\n\x1A\n"sv, "KTX"},
    {"8BPS"sv, "PSD"},
    {"\xFF\x0A"sv, "JPEG XL"},
    {"\x00\x00\x00\x0CJXL \r\n\x87\n"sv, "JPEG XL"},
}};

}  // namespace

// Names a recognised format that cannot be decoded here. A file whose signature does have a
// decoder gives nullopt even if the rest is damaged. The TGA test comes last because it rests on
// plausible header values and could otherwise claim a file with a real signature.
std::optional<std::string_view> unsupported_format_name(Bytes bytes) {
  if (auto format = sniff_format(bytes)) {
    if (*format == Format::Avif) return "AVIF";
    return std::nullopt;
  }
  for (const auto& sig : kUnsupported) {
    if (bytes.size() >= sig.bytes.size() && std::memcmp(bytes.data(), sig.bytes.data(), sig.bytes.size()) == 0) {
      return sig.name;
    }
  }
  if (looks_like_tga(bytes)) return "TGA";
  return std::nullopt;
}

std::optional<Format> sniff_format(Bytes bytes) {
  for (const auto& sig : kSignatures) {
    if (matches(sig, bytes)) return sig.format;
  }
  return std::nullopt;
}

// Estimates decoded size from the headers without decoding. An unrecognised file leaves format
// empty, which equals neither Jpeg nor Png and so ends in nullopt.
std::optional<DecodeFootprint> decode_footprint(Bytes bytes) {
  const auto format = sniff_format(bytes);
  if (format == Format::Jpeg) return jpeg_footprint(bytes);
  // The signature, then the header chunk: its length and name, width, height, depth, colour type.
  if (format != Format::Png || bytes.size() < 26 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
  };
  const std::uint8_t depth = bytes[24], colour = bytes[25];
  // Palette images (3) count as three channels, like RGB. A 100 by 50 RGBA image at 16 bits gives
  // 100 * 50 * 4 * 2 = 40000 bytes; depths below 8 count as a full byte a sample.
  const std::uint64_t channels = colour == 0 ? 1 : colour == 4 ? 2 : colour == 6 ? 4 : 3;
  return DecodeFootprint{std::uint64_t{be32(16)} * be32(20) * channels * (depth == 16 ? 2 : 1), 0};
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
    // Recognised only so that unsupported_format_name can name it; there is no decoder to call.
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
  // Copying avoids reading a byte buffer through a pointer of another type, which may also be
  // misaligned.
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

}  // namespace
}  // namespace image

std::string_view image_load_error_name(ImageLoadError error) {
  return error == ImageLoadError::UnsupportedFormat ? "UnsupportedFormat" : "FormatCorrupt";
}

Result<LoadedImage, ImageLoadError> decode_image_rgba_f32(std::span<const std::uint8_t> bytes, std::string name,
                                                         bool premultiply) {
  image::MaybeDecoded decoded;
  {
    // The float copy takes 16 bytes a pixel whatever the source layout.
    const image::DecodeAllowance floats(UINT64_MAX, kMaxDecodedPixels);
    decoded = image::decode_any(bytes);
  }
  // A wrong buffer size would make convert read out of bounds. An unknown format, a refused size
  // and damaged data all come back as FormatCorrupt.
  if (!decoded || decoded->data.size() != std::size_t{decoded->width} * decoded->height *
                                              image::bytes_per_pixel(decoded->layout)) {
    return Err{ImageLoadError::FormatCorrupt};
  }
  LoadedImage out{std::move(name), {}, decoded->width, decoded->height};
  image::convert(*decoded, out.pixels);
  out.premultiplied = premultiply;
  // Colour is multiplied by alpha and alpha stays as it is: red 0.8 at alpha 0.5 becomes 0.4.
  if (premultiply) {
    for (auto& px : out.pixels) {
      px.x *= px.w;
      px.y *= px.w;
      px.z *= px.w;
    }
  }
  return out;
}

// Skips the float conversion, so memory stays at the size of the source layout; the result carries
// samples and a layout.
Result<LoadedImage, ImageLoadError> decode_texture_image(std::span<const std::uint8_t> bytes, std::string name) {
  auto decoded = image::decode_any(bytes);
  if (!decoded || decoded->data.size() != std::size_t{decoded->width} * decoded->height *
                                              image::bytes_per_pixel(decoded->layout)) {
    return Err{ImageLoadError::FormatCorrupt};
  }
  return image::image_from_decoded(std::move(*decoded), std::move(name));
}

Result<LoadedImage, ImageLoadError> load_image_file(const PersistentFile& file, bool premultiply) {
  // Held in a local because the decoder receives only a span into it.
  const FileBytes bytes = file.read();
  return decode_image_rgba_f32(bytes, file.file_name(), premultiply);
}

Result<LoadedImage, ImageLoadError> load_texture_image_file(const PersistentFile& file) {
  const FileBytes bytes = file.read();
  return decode_texture_image(bytes, file.file_name());
}

}  // namespace orvel
