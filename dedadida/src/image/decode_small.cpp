// QOI (through qoi.h), PNM P1-P7 and farbfeld.
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "decoded_image.h"

namespace orvel::image {

namespace {

// Reads a big-endian number whatever the host order: 00 00 01 02 gives 258.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Writes in host order; memcpy makes no demand on the alignment of dst.
void put16(std::uint8_t* dst, std::uint16_t v) { std::memcpy(dst, &v, 2); }

}  // namespace

MaybeDecoded decode_qoi(Bytes bytes) {
  // The header takes 14 bytes, and qoi_decode takes the length as an int, hence the upper bound.
  if (bytes.size() < 14 || bytes.size() > 0x7FFFFFFF) return std::nullopt;
  const std::uint32_t w = be32(bytes.data() + 4), h = be32(bytes.data() + 8);
  const int channels = bytes[12];
  if (channels != 3 && channels != 4) return std::nullopt;
  const Layout layout = channels == 4 ? Layout::Rgba8 : Layout::Rgb8;
  if (!admit(w, h, layout)) return std::nullopt;
  // One byte codes at most 62 pixels (a run); fewer bytes cannot hold the image.
  if (std::uint64_t{w} * h > 62 * std::uint64_t{bytes.size() - 14}) return std::nullopt;
  qoi_desc desc{};
  // qoi_decode returns a malloc block, so free releases it. Asking for the header's own channel
  // count makes its pixels match the chosen layout.
  std::unique_ptr<void, decltype(&std::free)> pixels(
      qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, channels), &std::free);
  // The copy below is sized from w and h, so the decoder must have seen the same dimensions.
  if (!pixels || desc.width != w || desc.height != h) return std::nullopt;
  Decoded out = make_decoded(layout, w, h);
  std::memcpy(out.data.data(), pixels.get(), out.data.size());
  return out;
}

// The size fields sit at bytes 8 and 12, and the pixels start at byte 16 with four big-endian
// 16-bit samples each, 8 bytes a pixel.
MaybeDecoded decode_farbfeld(Bytes bytes) {
  if (bytes.size() < 16) return std::nullopt;
  const std::uint32_t w = be32(bytes.data() + 8), h = be32(bytes.data() + 12);
  if (!admit(w, h, Layout::Rgba16)) return std::nullopt;
  const std::uint64_t need = std::uint64_t{w} * h * 8;
  if (bytes.size() - 16 < need) return std::nullopt;
  Decoded out = make_decoded(Layout::Rgba16, w, h);
  const std::uint8_t* src = bytes.data() + 16;
  // i counts samples, not bytes; the source bytes 12 34 (hex) become the value 0x1234 in host
  // order.
  for (std::uint64_t i = 0; i < need / 2; ++i) {
    put16(out.data.data() + 2 * i, static_cast<std::uint16_t>((src[2 * i] << 8) | src[2 * i + 1]));
  }
  return out;
}

namespace {

// Reads the PNM header: white space and '#' comments between tokens.
class PnmCursor {
 public:
  explicit PnmCursor(Bytes bytes) : b_(bytes) {}
  // Spaces and comments may alternate freely. A comment stops before its line end, which the next
  // turn skips as white space; one without a line end runs to the end of the data.
  void skip_space() {
    while (pos_ < b_.size()) {
      if (b_[pos_] == '#') {
        while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
      } else if (std::isspace(b_[pos_])) {
        ++pos_;
      } else {
        break;
      }
    }
  }
  // Fails when there is no digit or the value passes 32 bits. Checking after each digit keeps v
  // small enough that the next multiplication cannot overflow 64 bits. The character after the
  // number is left unread.
  std::optional<std::uint32_t> number() {
    skip_space();
    std::uint64_t v = 0;
    std::size_t start = pos_;
    while (pos_ < b_.size() && b_[pos_] >= '0' && b_[pos_] <= '9') {
      v = v * 10 + (b_[pos_++] - '0');
      if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    if (pos_ == start) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  // Empty at the end of the data. A token longer than 64 characters is cut, and the next call
  // continues with its rest.
  std::string word() {
    skip_space();
    std::string w;
    while (pos_ < b_.size() && !std::isspace(b_[pos_]) && w.size() < 64) w += static_cast<char>(b_[pos_++]);
    return w;
  }
  // P1: single '0'/'1' characters, not necessarily separated.
  std::optional<std::uint32_t> bit() {
    // Skipping zero or more spaces lets "0110" and "0 1 1 0" both give four bits.
    skip_space();
    if (pos_ >= b_.size() || (b_[pos_] != '0' && b_[pos_] != '1')) return std::nullopt;
    return b_[pos_++] - '0';
  }
  // Takes exactly one character: a binary sample right after it may itself have the value of a
  // space or a '#'.
  bool single_space() {
    if (pos_ >= b_.size() || !std::isspace(b_[pos_])) return false;
    ++pos_;
    return true;
  }
  void skip_line() {
    while (pos_ < b_.size() && b_[pos_] != '\n') ++pos_;
    if (pos_ < b_.size()) ++pos_;
  }
  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return b_.size() - pos_; }
  const std::uint8_t* here() const { return b_.data() + pos_; }

 private:
  Bytes b_;
  std::size_t pos_ = 0;
};

// The defaults of maxval and depth suit the bitmap kinds P1 and P4, whose headers state neither.
struct PnmHeader {
  char kind = 0;
  std::uint32_t w = 0, h = 0, maxval = 1, depth = 1;
  bool has_alpha = false;
};

// Keys may come in any order, but width, height, depth and maxval must all have been read by
// ENDHDR. On success the cursor stands at the first sample byte.
std::optional<PnmHeader> read_pam_header(PnmCursor& c) {
  PnmHeader hd{'7'};
  c.skip_line();
  std::string tuple;
  bool have_w = false, have_h = false, have_d = false, have_m = false;
  // At most 256 keys are read, which bounds the work on a header that has no ENDHDR.
  for (int lines = 0; lines < 256; ++lines) {
    std::string key = c.word();
    if (key == "ENDHDR") {
      c.skip_line();
      if (!have_w || !have_h || !have_d || !have_m) return std::nullopt;
      if (tuple.find("_ALPHA") != std::string::npos) hd.has_alpha = true;
      return hd;
    }
    // A repeated key replaces the earlier value, and a repeat without a valid number clears the
    // flag, so the header is then refused.
    auto field = [&](std::uint32_t& dst, bool& have) {
      auto v = c.number();
      if (v) dst = *v;
      have = v.has_value();
    };
    if (key == "WIDTH") field(hd.w, have_w);
    else if (key == "HEIGHT") field(hd.h, have_h);
    else if (key == "DEPTH") field(hd.depth, have_d);
    else if (key == "MAXVAL") field(hd.maxval, have_m);
    else if (key == "TUPLTYPE") tuple = c.word();
    else if (key.empty()) return std::nullopt;
    else c.skip_line();
  }
  return std::nullopt;
}

}  // namespace

MaybeDecoded decode_pnm(Bytes bytes) {
  PnmCursor c(bytes);
  if (bytes.size() < 3) return std::nullopt;
  const char kind = static_cast<char>(bytes[1]);
  c.word();  // the magic
  PnmHeader hd{kind};
  if (kind == '7') {
    PnmCursor p(bytes);
    auto pam = read_pam_header(p);
    if (!pam) return std::nullopt;
    hd = *pam;
    // Moves the main cursor past the PAM header, so the sample code below reads from c for every
    // kind.
    c = p;
  } else {
    // The two initialisers run left to right, so the width is read before the height.
    auto w = c.number(), h = c.number();
    if (!w || !h) return std::nullopt;
    hd.w = *w, hd.h = *h;
    hd.depth = (kind == '3' || kind == '6') ? 3 : 1;
    if (kind != '1' && kind != '4') {
      auto m = c.number();
      if (!m) return std::nullopt;
      hd.maxval = *m;
    }
    if (!c.single_space()) return std::nullopt;
  }
  // Rules out a division by zero in store and any depth without a layout. A maxval of at most
  // 65535 also keeps a binary sample within two bytes.
  if (hd.maxval == 0 || hd.maxval > 65535 || hd.depth == 0 || hd.depth > 4) return std::nullopt;
  const bool wide = hd.maxval > 255;
  // The depth alone picks the channels: 1 grey, 2 grey-alpha, 3 RGB, 4 RGBA.
  const bool grey = hd.depth <= 2;
  const bool alpha = hd.depth == 2 || hd.depth == 4;
  Layout layout = grey ? (alpha ? Layout::GreyAlpha8 : Layout::Grey8) : (alpha ? Layout::Rgba8 : Layout::Rgb8);
  if (wide) {
    layout = grey ? (alpha ? Layout::GreyAlpha16 : Layout::Grey16) : (alpha ? Layout::Rgba16 : Layout::Rgb16);
  }
  if (!admit(hd.w, hd.h, layout)) return std::nullopt;
  const std::uint64_t samples = std::uint64_t{hd.w} * hd.h * hd.depth;
  const bool bits = kind == '1' || kind == '4';
  const bool ascii = kind == '1' || kind == '2' || kind == '3';
  // Binary data must be all there before we allocate.
  if (!ascii) {
    // Packed bitmap rows are padded to whole bytes: a row 10 pixels wide takes 2 bytes.
    const std::uint64_t need = bits ? std::uint64_t{(hd.w + 7) / 8} * hd.h : samples * (wide ? 2 : 1);
    if (c.remaining() < need) return std::nullopt;
  } else if (c.remaining() < samples) {
    return std::nullopt;  // every ASCII sample takes at least one byte
  }
  Decoded out = make_decoded(layout, hd.w, hd.h);
  auto store = [&](std::uint64_t i, std::uint32_t v) {
    // The clamp keeps the products below within 32 bits; the largest is 65535 * 65535 + 32767 =
    // 4294868992.
    if (v > hd.maxval) v = hd.maxval;
    if (wide) {
      put16(out.data.data() + 2 * i, static_cast<std::uint16_t>((v * 65535u + hd.maxval / 2) / hd.maxval));
    } else {
      // Adding half of maxval rounds to the nearest value: with maxval 31, a sample of 10 gives
      // (2550 + 15) / 31 = 82.
      out.data[i] = static_cast<std::uint8_t>((v * 255u + hd.maxval / 2) / hd.maxval);
    }
  };
  if (bits) {
    // 1 means black in PBM.
    for (std::uint32_t y = 0; y < hd.h; ++y) {
      for (std::uint32_t x = 0; x < hd.w; ++x) {
        std::uint32_t v;
        if (ascii) {
          auto b = c.bit();
          if (!b) return std::nullopt;
          v = *b;
        } else {
          // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 of the row,
          // shifted right by 5.
          v = (c.here()[std::size_t{y} * ((hd.w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
        }
        out.data[std::size_t{y} * hd.w + x] = v ? 0 : 255;
      }
    }
    return out;
  }
  for (std::uint64_t i = 0; i < samples; ++i) {
    std::uint32_t v;
    if (ascii) {
      auto n = c.number();
      // Text that ends early or holds something other than a number drops the whole image,
      // including the samples already stored.
      if (!n) return std::nullopt;
      v = *n;
    } else if (wide) {
      // Two-byte samples come high byte first; store writes them back in host order.
      v = (std::uint32_t{c.here()[2 * i]} << 8) | c.here()[2 * i + 1];
    } else {
      v = c.here()[i];
    }
    store(i, v);
  }
  return out;
}

}  // namespace orvel::image
