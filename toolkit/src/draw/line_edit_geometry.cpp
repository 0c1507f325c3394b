#include "toolkit/line_edit_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

std::vector<TextRun> line_runs(const TextLine& line) {
  std::vector<TextRun> runs;
  for (const GlyphCluster& k : line.clusters) {
    if (!runs.empty()) {
      TextRun& r = runs.back();
      const bool follows = r.right_to_left == k.right_to_left && r.end == k.start &&
                           std::abs(r.right_to_left ? k.x + k.advance - r.x : k.x - (r.x + r.width)) < 1e-6;
      if (follows) {
        r.end = k.end;
        if (r.right_to_left) r.x = k.x;
        r.width += k.advance;
        continue;
      }
    }
    runs.push_back(TextRun{k.start, k.end, k.x, k.advance, k.right_to_left});
  }
  return runs;
}

std::uint64_t nearest_caret_byte(std::string_view text, const std::vector<TextRun>& runs, double t) {
  std::uint64_t best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  auto consider = [&](std::uint64_t byte, double x) {
    const double d = std::abs(x - t);
    if (d < best_distance) {
      best_distance = d;
      best = byte;
    }
  };
  for (const TextRun& run : runs) {
    const std::vector<std::uint64_t> starts = visible_grapheme_starts(text, run.start, run.end);
    const double k = static_cast<double>(std::max<std::size_t>(starts.size(), 1));
    auto x_of = [&](std::size_t i) {
      const double f = static_cast<double>(i) / k;
      return run.x + run.width * (run.right_to_left ? 1.0 - f : f);
    };
    for (std::size_t i = 0; i < starts.size(); ++i) consider(starts[i], x_of(i));
    consider(run.end, x_of(starts.size()));
  }
  return best;
}

}  // namespace orvel
