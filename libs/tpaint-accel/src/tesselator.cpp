#include "tpaint-accel/tesselator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/huge_pages.h"

namespace orvel {
namespace {

struct SubdivisionRecord {
  Vec2 norm[3];  // corners in the normalised frame
  Vec2 uv[3];    // the same corners in the input's UV frame
  Vec3 pos[3];
  std::uint32_t source;
};

template <class T>
T at_or_zero(std::span<const T> s, std::size_t i) {
  return i < s.size() ? s[i] : T{};
}

Vec2 mid(Vec2 a, Vec2 b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }
Vec3 mid(Vec3 a, Vec3 b) { return (a + b) * 0.5f; }
float dist2(Vec2 a, Vec2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  return dx * dx + dy * dy;
}

float normalized_area(const SubdivisionRecord& r) {
  const float ax = r.norm[1].x - r.norm[0].x, ay = r.norm[1].y - r.norm[0].y;
  const float bx = r.norm[2].x - r.norm[0].x, by = r.norm[2].y - r.norm[0].y;
  return std::fabs(ax * by - ay * bx) * 0.5f;
}

}  // namespace

std::size_t query_subdivision_budget(std::size_t triangle_count) {
  return std::max(kQuerySubdivisionMinBudget, kQueryPiecesPerTriangle * triangle_count);
}

SubdividedTriangles subdivide_uv_triangles(std::span<const Vec3> positions,
                                           std::span<const std::uint32_t> indices,
                                           std::span<const Vec2> corner_uvs,
                                           std::span<const std::uint32_t> triangle_map) {
  return subdivide_uv_triangles(positions, indices, corner_uvs, triangle_map,
                                query_subdivision_budget(indices.size() / 3));
}

SubdividedTriangles subdivide_uv_triangles(std::span<const Vec3> positions,
                                           std::span<const std::uint32_t> indices,
                                           std::span<const Vec2> corner_uvs,
                                           std::span<const std::uint32_t> triangle_map,
                                           std::size_t budget) {
  const std::size_t tri_count = indices.size() / 3;
  SubdividedTriangles out;
  if (tri_count == 0) return out;

  Vec2 lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  Vec2 hi{-lo.x, -lo.y};
  for (std::size_t c = 0; c < tri_count * 3; ++c) {
    const Vec2 uv = at_or_zero(corner_uvs, c);
    lo = {std::min(lo.x, uv.x), std::min(lo.y, uv.y)};
    hi = {std::max(hi.x, uv.x), std::max(hi.y, uv.y)};
  }
  const float ex = hi.x - lo.x, ey = hi.y - lo.y;
  // Translated by the minimum, a layout of zero width gives 0 / 0 here, so no area is finite.
  auto normalize = [&](Vec2 uv) { return Vec2{(uv.x - lo.x) / ex, (uv.y - lo.y) / ey}; };
  auto record = [&](std::size_t t) {
    SubdivisionRecord r{};
    for (int k = 0; k < 3; ++k) {
      r.uv[k] = at_or_zero(corner_uvs, 3 * t + k);
      r.norm[k] = normalize(r.uv[k]);
      const std::size_t vi = indices[3 * t + k];
      r.pos[k] = at_or_zero(positions, vi);
    }
    r.source =
        t < triangle_map.size() ? triangle_map[t] : std::numeric_limits<std::uint32_t>::max();
    return r;
  };
  // The area of triangle t's record, from its texture coordinates alone.
  auto area_of = [&](std::size_t t) {
    SubdivisionRecord r{};
    for (int k = 0; k < 3; ++k) r.norm[k] = normalize(at_or_zero(corner_uvs, 3 * t + k));
    return normalized_area(r);
  };

  // The budget is shared out by area. A triangle allowed p pieces is split at most
  // floor(log2 p) times along any path, so it makes at most p pieces, all about equal.
  double total_area = 0;
  for (std::size_t t = 0; t < tri_count; ++t) {
    const float a = area_of(t);
    if (a > kQueryMaxNormalizedArea && std::isfinite(a)) total_area += a;
  }
  auto depth_limit = [&](float area) {
    const double share = total_area > 0 ? std::floor(double(budget) * area / total_area) : 1.0;
    return share < 2 ? 0 : std::min(63, std::ilogb(share));
  };
  // Reserve for the pieces each triangle is expected to make (splits halve the area).
  std::size_t expected = 0;
  for (std::size_t t = 0; t < tri_count; ++t) {
    const float a = area_of(t);
    if (!(a > kQueryMaxNormalizedArea) || !std::isfinite(a)) {
      ++expected;
      continue;
    }
    const int wanted = std::ilogb(std::nextafter(a / kQueryMaxNormalizedArea, 0.0f)) + 1;
    expected += std::size_t{1} << std::min({wanted, depth_limit(a), 40});
  }
  reserve_claimed(out.positions, expected * 3);
  reserve_claimed(out.uvs, expected * 3);
  reserve_claimed(out.triangle_map, expected);

  // Triangles in reverse order, each from its own stack with the second child on top: the
  // order one stack with triangle 0 at the bottom would give.
  struct Piece {
    SubdivisionRecord r;
    int depth;
  };
  std::vector<Piece> stack;
  const auto emit = [&](const SubdivisionRecord& r) {
    for (int k = 0; k < 3; ++k) {
      out.positions.push_back(r.pos[k]);
      out.uvs.push_back(r.uv[k]);
    }
    out.triangle_map.push_back(r.source);
  };
  for (std::size_t t = tri_count; t-- > 0;) {
    const SubdivisionRecord first = record(t);
    const float first_area = normalized_area(first);
    const int limit = depth_limit(first_area);
    // Most triangles are not split: they go out as they are, without the stack.
    if (!(first_area > kQueryMaxNormalizedArea) || limit <= 0) {
      if (first_area > kQueryMaxNormalizedArea) out.budget_reached = true;
      emit(first);
      continue;
    }
    stack.push_back({first, 0});
    while (!stack.empty()) {
      const Piece piece = stack.back();
      const SubdivisionRecord& r = piece.r;
      stack.pop_back();
      const float area = normalized_area(r);
      const bool small = !(area > kQueryMaxNormalizedArea);  // also true for NaN
      if (!small && piece.depth >= limit) out.budget_reached = true;
      if (small || piece.depth >= limit) {
        emit(r);
        continue;
      }
      const float l01 = dist2(r.norm[0], r.norm[1]);
      const float l12 = dist2(r.norm[1], r.norm[2]);
      const float l20 = dist2(r.norm[2], r.norm[0]);
      int a, b, c;
      if (l01 >= l12 && l01 >= l20) {
        a = 0, b = 1, c = 2;
      } else if (l12 >= l20) {
        a = 1, b = 2, c = 0;
      } else {
        a = 2, b = 0, c = 1;
      }
      const Vec2 mn = mid(r.norm[a], r.norm[b]);
      const Vec2 mu = mid(r.uv[a], r.uv[b]);
      const Vec3 mp = mid(r.pos[a], r.pos[b]);
      const SubdivisionRecord lower{
          {r.norm[a], mn, r.norm[c]}, {r.uv[a], mu, r.uv[c]}, {r.pos[a], mp, r.pos[c]}, r.source};
      const SubdivisionRecord upper{
          {mn, r.norm[b], r.norm[c]}, {mu, r.uv[b], r.uv[c]}, {mp, r.pos[b], r.pos[c]}, r.source};
      stack.push_back({lower, piece.depth + 1});
      stack.push_back({upper, piece.depth + 1});
    }
  }
  return out;
}

}  // namespace orvel
