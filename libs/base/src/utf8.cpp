/*
 * Checks, decodes, repairs, encodes and trims UTF-8. Validation, repair and trimming all step
 * through the text with the same decoder, so they agree on what is ill-formed and where the next
 * sequence starts. Validation and repair skip ASCII runs by words before using it.
 */
#include "base/utf8.h"

#include <cstring>

namespace orvel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Valid range of the second byte for a given lead byte (Unicode Table 3-7).
bool second_byte_ok(unsigned char lead, unsigned char b) {
  // The narrowed ranges reject overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF
  // (F4), so the decoder needs no check on the finished value.
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
  }
}

}  // namespace

std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& pos) {
  // The caller must pass pos below bytes.size(); pos then moves by at least one byte even on
  // failure, which lets the loops below end.
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  ++pos;
  if (lead < 0x80) return lead;
  int extra;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
  } else {
    // Stray continuation bytes, C0 and C1 (overlong only) and F5 to FF cannot start a sequence.
    return std::nullopt;
  }
  for (int i = 0; i < extra; ++i) {
    if (pos >= bytes.size()) return std::nullopt;
    const auto b = static_cast<unsigned char>(bytes[pos]);
    const bool ok = i == 0 ? second_byte_ok(lead, b) : (b >= 0x80 && b <= 0xBF);
    // The offending byte is not consumed, as it may start the next sequence: E2 82 41 fails with
    // pos at 41, which then decodes as 'A'.
    if (!ok) return std::nullopt;
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (b & 0x3F);
    ++pos;
  }
  return value;
}

std::size_t ascii_prefix(std::string_view bytes) {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t pos = 0;
  // Eight bytes at a time while none has its top bit set.
  for (; pos + 8 <= n; pos += 8) {
    std::uint64_t word;
    // memcpy allows any alignment, and the mask is the same for every byte, so byte order does not
    // matter.
    std::memcpy(&word, p + pos, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (pos < n && static_cast<unsigned char>(p[pos]) < 0x80) ++pos;
  return pos;
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      pos += ascii_prefix(bytes.substr(pos));
      continue;
    }
    // Decoding moves a copy, so a failure returns the start of the bad sequence, not a place
    // inside it.
    std::size_t next = pos;
    if (!decode_utf8(bytes, next)) return pos;
    pos = next;
  }
  return pos;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (const std::size_t ascii = ascii_prefix(bytes.substr(pos)); ascii > 0) {
      out.append(bytes.substr(pos, ascii));
      pos += ascii;
    } else if (decode_utf8(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      append_utf8(out, kReplacement);
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // begin at text.size() means no content has been seen yet.
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto c = decode_utf8(text, pos);
    if (c && is_unicode_white_space(*c)) continue;
    if (begin == text.size()) begin = start;
    // Only content moves end, so inner spaces are kept once more content follows: " a b " gives
    // begin 1 and end 4. All-space text leaves end at 0 and returns an empty view.
    end = pos;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace orvel
