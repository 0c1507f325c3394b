#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvel::scene_text {

// Unicode White_Space (25 code points), on UTF-8 text.
// Length in bytes of the white-space character at text[pos], or 0 when there is none.
std::size_t white_space_at_slow(std::string_view text, std::size_t pos);
inline std::size_t white_space_at(std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  return white_space_at_slow(text, pos);
}

// Strips white space at both ends / at the end.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

// Splits a trimmed line into its maximal runs of non-white-space; `out` is reused.
void tokenize(std::string_view line, std::vector<std::string_view>& out);

// The next maximal run of non-white-space at or after `pos`, with `pos` moved past it; an empty
// view when the line has no more. Gives tokenize's tokens one at a time, without the array.
inline std::string_view next_token(std::string_view line, std::size_t& pos) {
  while (pos < line.size()) {
    const std::size_t n = white_space_at(line, pos);
    if (n == 0) break;
    pos += n;
  }
  const std::size_t start = pos;
  while (pos < line.size() && white_space_at(line, pos) == 0) ++pos;
  return line.substr(start, pos - start);
}

// The first maximal run of non-white-space of a line, or an empty view when it has none: the
// first token that trim and tokenize would give, without splitting the rest.
inline std::string_view first_token(std::string_view line) {
  std::size_t pos = 0;
  return next_token(line, pos);
}

// The nearest float to a plain literal (optional sign, digits, an optional fraction and
// exponent) whose digits make an integer m <= 2^24 scaled by 10^e with |e| <= 10: m and 10^|e|
// are exact floats then, and one rounded product or quotient is the nearest float, as the full
// parse would give. False for anything else, which takes the full parse.
inline bool parse_short_literal(std::string_view s, float& out) {
  constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  std::size_t i = 0;
  const std::size_t n = s.size();
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t m = 0;
  int digits = 0, fraction = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) m = m * 10 + std::uint64_t(s[i] - '0');
  if (i < n && s[i] == '.') {
    for (++i; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++digits, ++fraction) m = m * 10 + std::uint64_t(s[i] - '0');
  }
  if (digits == 0 || digits > 19) return false;
  int e = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    const std::size_t first = i;
    for (; i < n && s[i] >= '0' && s[i] <= '9' && e < 1000; ++i) e = e * 10 + (s[i] - '0');
    if (i == first) return false;
    if (minus) e = -e;
  }
  if (i != n || m > (std::uint64_t{1} << 24)) return false;
  e -= fraction;
  if (e < -10 || e > 10) return false;
  const float v = static_cast<float>(m);
  const float r = e < 0 ? v / kPowers[-e] : v * kPowers[e];
  out = negative ? -r : r;
  return true;
}

// parse_number for every other token.
std::optional<float> parse_number_in_full(std::string_view token);

// A decimal floating-point literal (optional sign, digits, fraction, exponent) or
// "inf", "infinity", "nan" in any case, as the nearest float; none unless the whole
// token is such a literal. Inline, so that the common short literal costs no call.
inline std::optional<float> parse_number(std::string_view token) {
  float v;
  if (parse_short_literal(token, v)) return v;
  return parse_number_in_full(token);
}

// The text cut into runs of at least `run_bytes` (the last may be shorter), each ending just
// after a line end, so that runs can be read apart.
std::vector<std::string_view> split_at_line_ends(std::string_view text, std::size_t run_bytes);

// Calls f(line) for each line: split at '\n', a '\r' right before it removed.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (last && line.empty() && start == text.size() && start != 0) break;  // text ending in '\n'
    f(line);
    if (last) break;
    start = end + 1;
  }
}

}  // namespace orvel::scene_text
