/*
 * Finds Unicode white space in UTF-8 text and uses it to trim and split lines, and reads tokens as
 * floats. The inline white_space_at settles ASCII bytes and sends the rest to the slow lookup
 * here, on which trim, trim_end and tokenize rest. Number reading here is the second stage of
 * parse_number, reached when the short-literal path declines. The views returned point into the
 * caller's text, which must outlive them.
 */
#include "text_tokens.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace orvel::scene_text {

std::size_t white_space_at_slow(std::string_view t, std::size_t pos) {
  const auto c = static_cast<unsigned char>(t[pos]);
  // Bytes past the end read as 0, which matches no test below, so a sequence cut short by the end
  // of the text is not white space.
  auto byte = [&](std::size_t i) { return pos + i < t.size() ? static_cast<unsigned char>(t[pos + i]) : 0; };
  if (c == 0xC2) return (byte(1) == 0x85 || byte(1) == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (c == 0xE1) return (byte(1) == 0x9A && byte(2) == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2 && byte(1) == 0x80) {
    unsigned b = byte(2);  // U+2000..U+200A, U+2028, U+2029, U+202F
    return ((b >= 0x80 && b <= 0x8A) || b == 0xA8 || b == 0xA9 || b == 0xAF) ? 3 : 0;
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}


namespace {
// Length of the white-space character ending at t[end - 1], or 0.
std::size_t white_space_before(std::string_view t, std::size_t end) {
  // Only a character that ends exactly at `end` counts. For U+3000 (E3 80 80) the tries at 1 and 2
  // bytes land on 0x80 and give 0; the third finds the lead byte and gives 3.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    std::size_t n = white_space_at(t, end - len);
    if (n == len) return n;
  }
  return 0;
}
}  // namespace

std::string_view trim_end(std::string_view t) {
  std::size_t end = t.size();
  while (end > 0) {
    std::size_t n = white_space_before(t, end);
    if (n == 0) break;
    end -= n;
  }
  return t.substr(0, end);
}

std::string_view trim(std::string_view t) {
  std::size_t start = 0;
  while (start < t.size()) {
    std::size_t n = white_space_at(t, start);
    if (n == 0) break;
    start += n;
  }
  return trim_end(t.substr(start));
}

std::vector<std::string_view> split_at_line_ends(std::string_view text, std::size_t run_bytes) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.size();
    if (text.size() - start > run_bytes) {
      // The search starts at the run's last required byte, so a line end there closes a run of
      // exactly run_bytes: with 4, "abc\nde" gives "abc\n" and "de".
      const std::size_t lf = text.find('\n', start + run_bytes - 1);
      if (lf != std::string_view::npos) end = lf + 1;
    }
    runs.push_back(text.substr(start, end - start));
    start = end;
  }
  return runs;
}

void tokenize(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < line.size()) {
    std::size_t n = white_space_at(line, pos);
    if (n > 0) {
      if (start != std::string_view::npos) out.push_back(line.substr(start, pos - start));
      start = std::string_view::npos;
      pos += n;
    } else {
      if (start == std::string_view::npos) start = pos;
      // One byte at a time is enough, since no continuation byte (0x80 to 0xBF) is a lead byte in
      // the lookup.
      ++pos;
    }
  }
  if (start != std::string_view::npos) out.push_back(line.substr(start));
}

std::optional<float> parse_number_in_full(std::string_view token) {
  bool negative = false;
  std::string_view body = token;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    // std::from_chars takes no leading '+', so the sign is removed here and applied at the end. A
    // second sign, as in "+-1", is neither literal nor name and is refused.
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  const char c0 = body[0];
  // A literal starts with a digit or '.'; only a word can be one of the names below.
  const bool literal = std::isdigit(static_cast<unsigned char>(c0)) || c0 == '.';
  auto lower_is = [&](std::string_view word) {
    if (body.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(body[i])) != word[i]) return false;
    }
    return true;
  };
  if (!literal) {
    if (lower_is("inf") || lower_is("infinity")) return negative ? -INFINITY : INFINITY;
    if (lower_is("nan")) return negative ? -NAN : NAN;
    // Any other word is no number: the hex, "nan(...)" and such forms are refused.
    return std::nullopt;
  }
  float value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Tested before the error code, so trailing characters refuse a token even when its number is
  // out of range.
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow becomes infinity, underflow the nearest float (0 or subnormal).
    value = std::strtof(std::string(body).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace orvel::scene_text
