#pragma once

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

// The first maximal run of non-white-space of a line, or an empty view when it has none: the
// first token that trim and tokenize would give, without splitting the rest.
inline std::string_view first_token(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t n = white_space_at(line, pos);
    if (n == 0) break;
    pos += n;
  }
  const std::size_t start = pos;
  while (pos < line.size() && white_space_at(line, pos) == 0) ++pos;
  return line.substr(start, pos - start);
}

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

// A decimal floating-point literal (optional sign, digits, fraction, exponent) or
// "inf", "infinity", "nan" in any case, as the nearest float; none unless the whole
// token is such a literal.
std::optional<float> parse_number(std::string_view token);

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
