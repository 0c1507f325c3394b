#include "toolkit/line_edit_geometry.h"

#include <algorithm>

#include "base/utf8.h"

namespace orvel {

std::uint64_t byte_offset_of_char(std::string_view text, std::uint64_t char_index) {
  std::size_t pos = 0;
  for (std::uint64_t i = 0; i < char_index && pos < text.size(); ++i) decode_utf8(text, pos);
  return pos;
}

std::vector<TextSpan> text_range_spans(const TextLine& line, std::string_view text,
                                       std::uint64_t b0, std::uint64_t b1) {
  std::vector<TextSpan> spans;
  bool open = false;
  TextSpan cur;
  for (const GlyphCluster& k : line.clusters) {
    const std::uint64_t lo = std::max(b0, k.start), hi = std::min(b1, k.end);
    if (lo >= hi) continue;
    const double xa = caret_x_in_cluster(k, text, lo), xb = caret_x_in_cluster(k, text, hi);
    const TextSpan seg{std::min(xa, xb), std::max(xa, xb)};
    if (open && seg.left <= cur.right + 1e-9 && seg.right >= cur.left - 1e-9) {
      cur.left = std::min(cur.left, seg.left);
      cur.right = std::max(cur.right, seg.right);
      continue;
    }
    if (open) spans.push_back(cur);
    cur = seg;
    open = true;
  }
  if (open) spans.push_back(cur);
  return spans;
}

double caret_x(const TextLine& line, std::string_view text, std::uint64_t p) {
  if (text.empty()) return 0.0;
  if (line.clusters.empty()) return line.width;
  if (p < line.clusters.front().start) {
    return caret_x_in_cluster(line.clusters.front(), text, line.clusters.front().start);
  }
  for (const GlyphCluster& k : line.clusters) {
    if (k.start <= p && p <= k.end) return caret_x_in_cluster(k, text, p);
  }
  return line.width;
}

}  // namespace orvel
