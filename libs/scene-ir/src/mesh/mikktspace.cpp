// The MikkTSpace tangent-space method, over TangentGeometry or straight over a mesh.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/huge_pages.h"
#include "scene-ir/tangents.h"

namespace orvel {

namespace {

using Index = uint32_t;
constexpr Index kNone = std::numeric_limits<Index>::max();

enum TriFlag : uint8_t {
  kDegenerate = 1,
  kQuadOneDegenerate = 2,
  kGroupWithAny = 4,
  kOrientPreserving = 8,
};

bool not_zero(float x) { return std::fabs(x) > FLT_MIN; }
bool not_zero(Vec3 v) { return not_zero(v.x) || not_zero(v.y) || not_zero(v.z); }
Vec3 normalize(Vec3 v) { return v * (1.0f / std::sqrt(v.length_squared())); }
Vec3 normalize_if_not_zero(Vec3 v) { return not_zero(v) ? normalize(v) : v; }
// The component of v in the plane perpendicular to n, normalised when not zero.
Vec3 project(Vec3 v, Vec3 n) { return normalize_if_not_zero(v - n * n.dot(v)); }

struct Vertex {
  Vec3 position;
  Vec3 normal;
  Vec2 uv;
};

struct TriInfo {
  Index neighbours[3] = {kNone, kNone, kNone};
  Index groups[3] = {kNone, kNone, kNone};
  Vec3 os, ot;
  float mag_s = 0, mag_t = 0;
  Index face = 0;                 // the original face
  Index tspace_offset = 0;        // the face's first tangent-space slot
  uint8_t corner[3] = {0, 0, 0};  // corner numbers within the original face
  uint8_t flags = 0;
};

// The triangles of group g are group_triangles_[begin, end): a group is filled completely before
// the next one starts, so all groups share one array.
struct Group {
  Index vertex;
  bool orient_preserving;
  Index begin = 0, end = 0;
};

struct TSpace {
  Vec3 os{1, 0, 0};
  float mag_s = 1;
  Vec3 ot{0, 1, 0};
  float mag_t = 1;
  int counter = 0;
  bool orient = false;
  bool assigned = false;
};

float texture_area(Vec2 t1, Vec2 t2, Vec2 t3) {
  const float t21x = t2.x - t1.x, t21y = t2.y - t1.y, t31x = t3.x - t1.x, t31y = t3.y - t1.y;
  return std::fabs(t21x * t31y - t21y * t31x);
}

// Welding hash over the eight floats with -0 folded onto 0, so equal floats hash alike.
uint64_t vertex_hash(const Vertex& v, bool& has_nan) {
  const float values[8] = {v.position.x, v.position.y, v.position.z, v.normal.x,
                           v.normal.y,   v.normal.z,   v.uv.x,       v.uv.y};
  uint64_t h = 1469598103934665603ull;
  bool nan = false;
  for (float x : values) {
    x = x == 0.0f ? 0.0f : x;
    nan |= std::isnan(x);
    uint32_t b;
    std::memcpy(&b, &x, 4);
    h = (h ^ b) * 1099511628211ull;
  }
  has_nan = nan;
  return h ^ (h >> 29);
}

// Without NaN, float equality is bit equality with -0 equal to 0: the welding key's equality.
bool same_vertex(const Vertex& a, const Vertex& b) {
  return a.position == b.position && a.normal == b.normal && a.uv.x == b.uv.x && a.uv.y == b.uv.y;
}

// Faces and corner vertices from the per-corner arrays of TangentGeometry.
class GeometrySource {
 public:
  explicit GeometrySource(const TangentGeometry& g) : g_(g) {}
  size_t face_count() const { return g_.face_sizes.size(); }
  size_t vertex_count_hint() const { return g_.positions.size(); }
  static constexpr bool kIndexed = false;
  uint64_t vertex_index(size_t, size_t) const { return 0; }
  uint64_t face_size(size_t f) const { return g_.face_sizes[f]; }
  bool face_usable(size_t f) const {
    const uint64_t n = g_.face_sizes[f];
    if (n != 3 && n != 4) return false;
    if (f >= g_.face_starts.size()) return false;
    const uint64_t start = g_.face_starts[f];
    return start <= g_.positions.size() && n <= g_.positions.size() - start &&
           start + n <= g_.normals.size() && start + n <= g_.uvs.size();
  }
  Vertex vertex(size_t f, size_t v) const {
    const size_t c = g_.face_starts[f] + v;
    return {g_.positions[c], g_.normals[c], g_.uvs[c]};
  }

 private:
  const TangentGeometry& g_;
};

// Faces and corner vertices read from a mesh whose face layout was checked, with the defaults of
// generate_tangents: a missing uv reads as (0, 0), a missing normal as the face's flat normal
// and a vertex out of range as the origin.
class MeshSource {
 public:
  explicit MeshSource(const IrMesh& mesh) : mesh_(mesh) {
    // Triangles only (no sizes, or every size 3): face f starts at 3f.
    if (std::all_of(mesh.face_sizes.begin(), mesh.face_sizes.end(), [](uint16_t n) { return n == 3; })) return;
    starts_.reserve(mesh.face_sizes.size());
    uint64_t o = 0;
    for (const uint16_t n : mesh.face_sizes) {
      starts_.push_back(o);
      o += n;
    }
  }
  size_t face_count() const { return starts_.empty() ? mesh_.corner_count() / 3 : mesh_.face_sizes.size(); }
  size_t vertex_count_hint() const { return mesh_.positions.size(); }
  // The mesh's vertex behind a corner (at or past the vertex count when out of range).
  static constexpr bool kIndexed = true;
  uint64_t vertex_index(size_t f, size_t v) const { return mesh_.indices[face_start(f) + v]; }
  // Every face a triangle, so the tangent slots are the corners in order.
  bool all_triangles() const { return starts_.empty(); }
  uint64_t face_size(size_t f) const { return starts_.empty() ? 3 : mesh_.face_sizes[f]; }
  uint64_t face_start(size_t f) const { return starts_.empty() ? 3 * f : starts_[f]; }
  bool face_usable(size_t f) const {
    const uint64_t n = face_size(f);
    return n == 3 || n == 4;
  }
  Vertex vertex(size_t f, size_t v) const {
    const size_t o = face_start(f), c = o + v;
    Vertex out{position(c), {}, {}};
    const auto& uvs = mesh_.uvs;
    const auto& normals = mesh_.normals;
    if (uvs && c < uvs->size()) out.uv = (*uvs)[c];
    if (normals && c < normals->size()) {
      out.normal = (*normals)[c];
    } else {
      const Vec3 p0 = position(o);
      out.normal = normalize_or_zero((position(o + 1) - p0).cross(position(o + 2) - p0));
    }
    return out;
  }

 private:
  Vec3 position(size_t corner) const {
    const uint64_t v = mesh_.indices[corner];
    return v < mesh_.positions.size() ? mesh_.positions[v] : Vec3{};
  }
  const IrMesh& mesh_;
  std::vector<uint64_t> starts_;  // empty for a triangle mesh
};

// Sink receives (face, corner, optional<TangentSpace>) once per corner of every usable face.
// With `direct`, every face of the source must be a triangle: the tangents go straight into
// direct[corner] (x, y, z, handedness) instead of the sink, and the caller fills the corners with
// (0, 0, 0, 0) first, the value of a corner that no tangent space reaches.
template <class Source, class Sink, class Direct = Vec4>
class Generator {
 public:
  Generator(const Source& g, const Sink& sink, Direct* direct = nullptr) : g_(g), sink_(sink), direct_(direct) {}

  // False when nothing ran (no usable face, or too many for the 32-bit slots).
  bool run() {
    if (!make_triangles()) return false;
    weld();
    mark_degenerate();
    init_triangle_info();
    build_neighbours();
    build_groups();
    generate_tspaces();
    degenerate_epilogue();
    emit();
    return true;
  }

 private:
  bool face_usable(size_t f) const { return g_.face_usable(f); }
  Vertex corner_vertex(size_t f, size_t v) const { return g_.vertex(f, v); }

  void add_triangle(Index face, Index offset, std::array<uint8_t, 3> corners) {
    TriInfo info;
    info.face = face;
    info.tspace_offset = offset;
    for (int i = 0; i < 3; ++i) info.corner[i] = corners[i];
    tris_.push_back(info);
  }

  // Triangles of every face of three or four corners; quads split along the shorter texture
  // diagonal (on a tie, the shorter position diagonal; 0-2 when both tie).
  bool make_triangles() {
    size_t slots = 0, triangles = 0;
    for (size_t f = 0; f < g_.face_count(); ++f) {
      if (!face_usable(f)) continue;
      slots += g_.face_size(f);
      triangles += g_.face_size(f) - 2;
    }
    if (triangles == 0 || triangles * 3 >= kNone || slots >= kNone) return false;
    reserve_fresh(tris_, triangles);
    Index offset = 0;
    for (size_t f = 0; f < g_.face_count(); ++f) {
      if (!face_usable(f)) continue;
      const Index face = static_cast<Index>(f);
      if (g_.face_size(f) == 3) {
        add_triangle(face, offset, {0, 1, 2});
        offset += 3;
        continue;
      }
      Vertex v[4];
      for (int i = 0; i < 4; ++i) v[i] = corner_vertex(f, i);
      auto uv_d2 = [&](int a, int b) {
        float dx = v[b].uv.x - v[a].uv.x, dy = v[b].uv.y - v[a].uv.y;
        return dx * dx + dy * dy;
      };
      const float t02 = uv_d2(0, 2), t13 = uv_d2(1, 3);
      bool diagonal_02;
      if (t02 < t13) {
        diagonal_02 = true;
      } else if (t13 < t02) {
        diagonal_02 = false;
      } else {
        const float p02 = (v[2].position - v[0].position).length_squared();
        const float p13 = (v[3].position - v[1].position).length_squared();
        diagonal_02 = !(p13 < p02);
      }
      if (diagonal_02) {
        add_triangle(face, offset, {0, 1, 2});
        add_triangle(face, offset, {0, 2, 3});
      } else {
        add_triangle(face, offset, {0, 1, 3});
        add_triangle(face, offset, {1, 2, 3});
      }
      offset += 4;
    }
    slot_count_ = offset;
    return true;
  }

  // Corners with equal position, normal and texture coordinate share one vertex index. A corner
  // holding NaN equals nothing, itself included, so it stays alone. The table starts at twice
  // the mesh's vertex count (most meshes weld to about that many) and doubles when half full: a
  // small table stays in cache, and which slot a vertex takes does not change its index.
  void weld() {
    const size_t corners = tris_.size() * 3;
    size_t capacity = 64;
    while (capacity < std::min(corners, g_.vertex_count_hint()) * 2) capacity *= 2;
    // Both tables are read at random: on huge pages their lookups (and the prefetches below)
    // do not wait for page walks.
    std::vector<Index> slots;  // welded vertex, kNone when free
    reserve_fresh(slots, capacity);
    slots.assign(capacity, kNone);
    size_t used = 0;
    reserve_fresh(list_, corners);
    reserve_claimed(vertices_, corners);  // corners is the most there can be
    // The welded vertex that each mesh vertex last gave: corners of one mesh vertex mostly carry
    // the same attributes, and a welded vertex equal to the corner is the one the table holds.
    const size_t mesh_vertices = Source::kIndexed ? g_.vertex_count_hint() : 0;
    std::vector<Index> last;
    reserve_fresh(last, mesh_vertices);
    last.assign(mesh_vertices, kNone);
    // The table and the welded vertices are far larger than the cache and read at random: what
    // a corner a little ahead will read (the welded vertex its mesh vertex gave last, or else its
    // slot in the table) is fetched early, so the misses overlap instead of stalling in turn.
    // The hash found ahead is kept for when its corner comes.
    constexpr size_t kAhead = 16;
    struct Ahead {
      size_t corner = SIZE_MAX;
      uint64_t hash = 0;
      bool has_nan = false;
    };
    std::array<Ahead, kAhead> ahead;
    const auto fetch_ahead = [&](size_t c) {
      const TriInfo& tri = tris_[c / 3];
      if (Source::kIndexed) {
        const uint64_t index = g_.vertex_index(tri.face, tri.corner[c % 3]);
        if (index < mesh_vertices && last[index] != kNone) {
          __builtin_prefetch(vertices_.data() + last[index]);  // compared with it there
          return;
        }
      }
      Ahead& a = ahead[c % kAhead];
      a.corner = c;
      a.hash = vertex_hash(corner_vertex(tri.face, tri.corner[c % 3]), a.has_nan);
      if (!a.has_nan) __builtin_prefetch(slots.data() + (a.hash & (capacity - 1)));
    };
    for (size_t c = 0; c < std::min(kAhead, corners); ++c) fetch_ahead(c);
    for (size_t c = 0; c < corners; ++c) {
      if (c + kAhead < corners) fetch_ahead(c + kAhead);
      const TriInfo& tri = tris_[c / 3];
      const Vertex v = corner_vertex(tri.face, tri.corner[c % 3]);
      const uint64_t index = Source::kIndexed ? g_.vertex_index(tri.face, tri.corner[c % 3]) : 0;
      Index* const recent = index < mesh_vertices ? &last[index] : nullptr;
      if (recent && *recent != kNone && same_vertex(vertices_[*recent], v)) {
        list_.push_back(*recent);
        continue;
      }
      bool has_nan = false;
      const Ahead& a = ahead[c % kAhead];
      uint64_t h = 0;
      if (a.corner == c) {
        h = a.hash;
        has_nan = a.has_nan;
      } else {
        h = vertex_hash(v, has_nan);
      }
      const Index next = static_cast<Index>(vertices_.size());
      if (has_nan) {
        vertices_.push_back(v);
        list_.push_back(next);
        continue;
      }
      const size_t mask = capacity - 1;
      size_t slot = h & mask;
      while (slots[slot] != kNone && !same_vertex(vertices_[slots[slot]], v)) slot = (slot + 1) & mask;
      if (slots[slot] != kNone) {
        list_.push_back(slots[slot]);
        if (recent) *recent = slots[slot];
        continue;
      }
      slots[slot] = next;
      vertices_.push_back(v);
      list_.push_back(next);
      if (recent) *recent = next;
      if (++used * 2 > capacity) {
        capacity *= 2;
        slots = {};
        reserve_fresh(slots, capacity);
        slots.assign(capacity, kNone);
        for (Index k = 0; k < vertices_.size(); ++k) {
          bool nan = false;
          size_t at = vertex_hash(vertices_[k], nan) & (capacity - 1);
          if (nan) continue;  // never in the table
          while (slots[at] != kNone) at = (at + 1) & (capacity - 1);
          slots[at] = k;
        }
      }
    }
  }

  const Vertex& vert(Index corner) const { return vertices_[list_[corner]]; }

  // Triangles with two corners at one position are degenerate; they move behind the good ones,
  // which keep their order.
  void mark_degenerate() {
    const size_t total = tris_.size();
    for (size_t t = 0; t < total; ++t) {
      const Vec3 p0 = vert(3 * t).position, p1 = vert(3 * t + 1).position,
                 p2 = vert(3 * t + 2).position;
      if (p0 == p1 || p0 == p2 || p1 == p2) tris_[t].flags |= kDegenerate;
    }
    good_ = 0;
    for (size_t t = 0; t < total; ++t)
      if ((tris_[t].flags & kDegenerate) == 0) ++good_;
    if (good_ == total) return;  // nothing to move, and no quad has one degenerate half
    for (size_t t = 0; t + 1 < total;) {
      if (tris_[t].face == tris_[t + 1].face) {
        const bool a = tris_[t].flags & kDegenerate, b = tris_[t + 1].flags & kDegenerate;
        if (a != b) {
          tris_[t].flags |= kQuadOneDegenerate;
          tris_[t + 1].flags |= kQuadOneDegenerate;
        }
        t += 2;
      } else {
        ++t;
      }
    }
    std::vector<Index> order(total);
    for (size_t t = 0; t < total; ++t) order[t] = static_cast<Index>(t);
    std::stable_partition(order.begin(), order.end(),
                          [&](Index t) { return (tris_[t].flags & kDegenerate) == 0; });
    std::vector<TriInfo> tris(total);
    std::vector<Index> list(total * 3);
    for (size_t i = 0; i < total; ++i) {
      tris[i] = tris_[order[i]];
      for (int k = 0; k < 3; ++k) list[3 * i + k] = list_[3 * order[i] + k];
    }
    tris_ = std::move(tris);
    list_ = std::move(list);
  }

  void init_triangle_info() {
    for (size_t f = 0; f < good_; ++f) {
      TriInfo& tri = tris_[f];
      tri.flags |= kGroupWithAny;  // until it proves to have a usable texture mapping
      const Vertex& v1 = vert(3 * f);
      const Vertex& v2 = vert(3 * f + 1);
      const Vertex& v3 = vert(3 * f + 2);
      const float t21x = v2.uv.x - v1.uv.x, t21y = v2.uv.y - v1.uv.y;
      const float t31x = v3.uv.x - v1.uv.x, t31y = v3.uv.y - v1.uv.y;
      const Vec3 d1 = v2.position - v1.position, d2 = v3.position - v1.position;
      const float signed_area = t21x * t31y - t21y * t31x;
      const Vec3 os = d1 * t31y - d2 * t21y;
      const Vec3 ot = d1 * -t31x + d2 * t21x;
      if (signed_area > 0) tri.flags |= kOrientPreserving;
      if (not_zero(signed_area)) {
        const float abs_area = std::fabs(signed_area);
        const float len_os = std::sqrt(os.length_squared()),
                    len_ot = std::sqrt(ot.length_squared());
        const float sign = (tri.flags & kOrientPreserving) ? 1.0f : -1.0f;
        if (not_zero(len_os)) tri.os = os * (sign / len_os);
        if (not_zero(len_ot)) tri.ot = ot * (sign / len_ot);
        tri.mag_s = len_os / abs_area;
        tri.mag_t = len_ot / abs_area;
        if (not_zero(tri.mag_s) && not_zero(tri.mag_t)) tri.flags &= ~kGroupWithAny;
      }
    }
    // The two triangles of a healthy quad take one orientation: the one of the triangle with a
    // usable mapping, else of the larger texture area.
    for (size_t t = 0; good_ > 0 && t + 1 < good_;) {
      if (tris_[t].face != tris_[t + 1].face) {
        ++t;
        continue;
      }
      TriInfo& a = tris_[t];
      TriInfo& b = tris_[t + 1];
      const bool orient_a = a.flags & kOrientPreserving, orient_b = b.flags & kOrientPreserving;
      if (orient_a != orient_b) {
        bool first = (b.flags & kGroupWithAny) != 0;
        if (!first) {
          first = texture_area(vert(3 * t).uv, vert(3 * t + 1).uv, vert(3 * t + 2).uv) >=
                  texture_area(vert(3 * t + 3).uv, vert(3 * t + 4).uv, vert(3 * t + 5).uv);
        }
        TriInfo& from = first ? a : b;
        TriInfo& to = first ? b : a;
        to.flags = static_cast<uint8_t>((to.flags & ~kOrientPreserving) |
                                        (from.flags & kOrientPreserving));
      }
      t += 2;
    }
  }

  // Triangles across an edge used in opposite directions are neighbours; when more triangles use
  // one edge, each pairs with the first unpaired one in triangle order. The edges are visited
  // ordered by (lower vertex, higher vertex, triangle, edge number): bucketed by the lower vertex
  // in triangle order, then each bucket sorted by the higher vertex.
  void build_neighbours() {
    const size_t edge_count = good_ * 3;
    std::vector<Index> first(vertices_.size() + 1, 0);
    for (size_t c = 0; c < edge_count; ++c) ++first[std::min(list_[c], list_[next_corner(c)]) + 1];
    for (size_t v = 1; v < first.size(); ++v) first[v] += first[v - 1];
    // (higher vertex << 32) | corner, where the corner 3 * triangle + number starts the edge;
    // every entry is written once, so the array is not cleared first.
    const std::unique_ptr<uint64_t[]> edges(new uint64_t[edge_count]);
    prepare_fresh_memory(edges.get(), edge_count * sizeof(uint64_t));
    {
      std::vector<Index> at(first.begin(), first.end() - 1);
      for (size_t c = 0; c < edge_count; ++c) {
        const Index a = list_[c], b = list_[next_corner(c)];
        edges[at[std::min(a, b)]++] = uint64_t{std::max(a, b)} << 32 | c;
      }
    }
    const auto neighbour = [&](uint64_t e) -> Index& {
      const Index c = static_cast<Index>(e);
      return tris_[c / 3].neighbours[c % 3];
    };
    for (size_t v = 0; v + 1 < first.size(); ++v) {
      uint64_t* const begin = edges.get() + first[v];
      uint64_t* const end = edges.get() + first[v + 1];
      if (end - begin <= 32) {
        for (uint64_t* p = begin + 1; p < end; ++p)
          for (uint64_t* q = p; q > begin && q[-1] > q[0]; --q) std::swap(q[-1], q[0]);
      } else {
        std::sort(begin, end);
      }
      for (uint64_t* a = begin; a < end; ++a) {
        if (neighbour(*a) != kNone) continue;
        const Index from_a = list_[static_cast<Index>(*a)];
        for (uint64_t* b = a + 1; b < end && (*b >> 32) == (*a >> 32); ++b) {
          if (list_[static_cast<Index>(*b)] != from_a && neighbour(*b) == kNone) {
            neighbour(*a) = static_cast<Index>(*b) / 3;
            neighbour(*b) = static_cast<Index>(*a) / 3;
            break;
          }
        }
      }
    }
  }

  static size_t next_corner(size_t c) { return c % 3 == 2 ? c - 2 : c + 1; }

  int corner_of_vertex(Index tri, Index vertex) const {
    for (int i = 0; i < 3; ++i)
      if (list_[3 * tri + i] == vertex) return i;
    return -1;
  }

  // Depth-first walk over the neighbours that share the group's vertex, joining triangles of the
  // group's orientation. A triangle without usable mapping takes the orientation of the first
  // group that reaches it.
  void assign(Index start, Index group_index) {
    const Group& group = groups_[group_index];
    std::vector<Index>& stack = stack_;
    stack.assign(1, start);
    while (!stack.empty()) {
      const Index t = stack.back();
      stack.pop_back();
      TriInfo& tri = tris_[t];
      const int i = corner_of_vertex(t, group.vertex);
      if (i < 0) continue;
      if (tri.groups[i] != kNone) continue;
      if ((tri.flags & kGroupWithAny) && tri.groups[0] == kNone && tri.groups[1] == kNone &&
          tri.groups[2] == kNone) {
        tri.flags = static_cast<uint8_t>((tri.flags & ~kOrientPreserving) |
                                         (group.orient_preserving ? kOrientPreserving : 0));
      }
      if (((tri.flags & kOrientPreserving) != 0) != group.orient_preserving) continue;
      group_triangles_.push_back(t);
      tri.groups[i] = group_index;
      const Index left = tri.neighbours[i], right = tri.neighbours[i > 0 ? i - 1 : 2];
      if (right != kNone) stack.push_back(right);
      if (left != kNone) stack.push_back(left);
    }
  }

  void build_groups() {
    // Each (triangle, corner) joins one group at most, so neither list grows past this.
    reserve_claimed(groups_, good_ * 3);
    reserve_claimed(group_triangles_, good_ * 3);
    for (size_t f = 0; f < good_; ++f) {
      for (int i = 0; i < 3; ++i) {
        TriInfo& tri = tris_[f];
        if ((tri.flags & kGroupWithAny) || tri.groups[i] != kNone) continue;
        const Index g = static_cast<Index>(groups_.size());
        const Index begin = static_cast<Index>(group_triangles_.size());
        groups_.push_back({list_[3 * f + i], (tri.flags & kOrientPreserving) != 0, begin, begin});
        group_triangles_.push_back(static_cast<Index>(f));
        tri.groups[i] = g;
        const Index left = tri.neighbours[i], right = tri.neighbours[i > 0 ? i - 1 : 2];
        if (left != kNone) assign(left, g);
        if (right != kNone) assign(right, g);
        groups_[g].end = static_cast<Index>(group_triangles_.size());
      }
    }
  }

  // `os` and `ot` hold each member's projected directions, in the members' order (the group
  // already projected them onto this vertex's normal).
  TSpace evaluate(const std::vector<Index>& members, const std::vector<Vec3>& member_os,
                  const std::vector<Vec3>& member_ot, Index vertex) const {
    TSpace res;
    res.os = {};
    res.ot = {};
    res.mag_s = 0;
    res.mag_t = 0;
    float angle_sum = 0;
    const Vec3 n = vertices_[vertex].normal;
    for (size_t k = 0; k < members.size(); ++k) {
      const Index f = members[k];
      const TriInfo& tri = tris_[f];
      if (tri.flags & kGroupWithAny) continue;
      const int i = corner_of_vertex(f, vertex);
      const Vec3 os = member_os[k], ot = member_ot[k];
      const Vec3 p0 = vertices_[list_[3 * f + (i > 0 ? i - 1 : 2)]].position;
      const Vec3 p1 = vertices_[list_[3 * f + i]].position;
      const Vec3 p2 = vertices_[list_[3 * f + (i < 2 ? i + 1 : 0)]].position;
      const Vec3 v1 = project(p0 - p1, n), v2 = project(p2 - p1, n);
      const float cosine = std::clamp(v1.dot(v2), -1.0f, 1.0f);
      const float angle = static_cast<float>(std::acos(cosine));
      res.os += os * angle;
      res.ot += ot * angle;
      res.mag_s += angle * tri.mag_s;
      res.mag_t += angle * tri.mag_t;
      angle_sum += angle;
    }
    res.os = normalize_if_not_zero(res.os);
    res.ot = normalize_if_not_zero(res.ot);
    if (angle_sum > 0) {
      res.mag_s /= angle_sum;
      res.mag_t /= angle_sum;
    }
    return res;
  }

  static TSpace average(const TSpace& a, const TSpace& b) {
    TSpace res = a;
    // Equal spaces stay bit-identical, so later comparisons do not split them.
    if (a.mag_s == b.mag_s && a.mag_t == b.mag_t && a.os == b.os && a.ot == b.ot) return res;
    res.mag_s = 0.5f * (a.mag_s + b.mag_s);
    res.mag_t = 0.5f * (a.mag_t + b.mag_t);
    res.os = normalize_if_not_zero(a.os + b.os);
    res.ot = normalize_if_not_zero(a.ot + b.ot);
    return res;
  }

  // Within each group, triangles whose projected tangent directions are not opposite share one
  // averaged tangent space (the threshold of the method's default 180 degree angle). When every
  // face is a triangle, each slot belongs to one group alone and the groups run in parallel; a
  // quad's shared corners are reached by two groups, so then they run in order.
  void generate_tspaces() {
    if (direct_) {  // triangles only: one group per slot, no table of spaces to average in
      tbb::parallel_for(tbb::blocked_range<size_t>(0, groups_.size(), 1024),
                        [&](const tbb::blocked_range<size_t>& r) {
                          Scratch scratch;
                          for (size_t g = r.begin(); g != r.end(); ++g) group_tspaces(groups_[g], scratch);
                        });
      return;
    }
    reserve_fresh(tspaces_, slot_count_);
    tspaces_.assign(slot_count_, TSpace{});
    if (slot_count_ != 3 * tris_.size()) {
      Scratch scratch;
      for (size_t g = 0; g < groups_.size(); ++g) group_tspaces(groups_[g], scratch);
      return;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, groups_.size(), 1024),
                      [&](const tbb::blocked_range<size_t>& r) {
                        Scratch scratch;
                        for (size_t g = r.begin(); g != r.end(); ++g) group_tspaces(groups_[g], scratch);
                      });
  }

  struct Scratch {
    std::vector<Vec3> os, ot;
    std::vector<Index> members;
    std::vector<uint32_t> positions;      // the members' places in the group, in members' order
    std::vector<Vec3> member_os, member_ot;
    std::vector<Index> subgroup_members;  // the subgroups' members back to back
    std::vector<size_t> subgroup_starts;  // subgroup l is [starts[l], starts[l + 1])
    std::vector<TSpace> subgroup_spaces;
  };

  void group_tspaces(const Group& group, Scratch& s) {
    const float threshold = static_cast<float>(std::cos(3.14159265358979323846));
    const Vec3 n = vertices_[group.vertex].normal;
    const Index* triangles = group_triangles_.data() + group.begin;
    const size_t count = group.end - group.begin;
    s.os.resize(count);
    s.ot.resize(count);
    for (size_t k = 0; k < count; ++k) {
      s.os[k] = project(tris_[triangles[k]].os, n);
      s.ot[k] = project(tris_[triangles[k]].ot, n);
    }
    const auto joins = [&](size_t a, size_t b) {
      const TriInfo& x = tris_[triangles[a]];
      const TriInfo& y = tris_[triangles[b]];
      return ((x.flags | y.flags) & kGroupWithAny) != 0 || x.face == y.face ||
             (s.os[a].dot(s.os[b]) > threshold && s.ot[a].dot(s.ot[b]) > threshold);
    };
    // Mostly every pair joins (the relation is symmetric): then all triangles form one subgroup,
    // found with half the tests and one sort.
    bool all_join = true;
    for (size_t a = 0; a < count && all_join; ++a)
      for (size_t b = a + 1; b < count; ++b)
        if (!joins(a, b)) {
          all_join = false;
          break;
        }
    s.subgroup_members.clear();
    s.subgroup_starts.assign(1, 0);
    s.subgroup_spaces.clear();
    // A subgroup's members in triangle order, with the directions projected above.
    const auto gather = [&] {
      std::sort(s.positions.begin(), s.positions.end(),
                [&](uint32_t a, uint32_t b) { return triangles[a] < triangles[b]; });
      s.members.resize(s.positions.size());
      s.member_os.resize(s.positions.size());
      s.member_ot.resize(s.positions.size());
      for (size_t j = 0; j < s.positions.size(); ++j) {
        s.members[j] = triangles[s.positions[j]];
        s.member_os[j] = s.os[s.positions[j]];
        s.member_ot[j] = s.ot[s.positions[j]];
      }
    };
    if (all_join) {
      s.positions.resize(count);
      for (size_t k = 0; k < count; ++k) s.positions[k] = static_cast<uint32_t>(k);
      gather();
      s.subgroup_spaces.push_back(evaluate(s.members, s.member_os, s.member_ot, group.vertex));
    }
    for (size_t a = 0; a < count; ++a) {
      const Index f = triangles[a];
      size_t l = 0;
      if (!all_join) {
        s.positions.clear();
        for (size_t b = 0; b < count; ++b)
          if (b == a || joins(a, b)) s.positions.push_back(static_cast<uint32_t>(b));
        gather();
        const size_t subgroups = s.subgroup_spaces.size();
        while (l < subgroups && !std::equal(s.subgroup_members.begin() + s.subgroup_starts[l],
                                            s.subgroup_members.begin() + s.subgroup_starts[l + 1],
                                            s.members.begin(), s.members.end()))
          ++l;
        if (l == subgroups) {
          s.subgroup_members.insert(s.subgroup_members.end(), s.members.begin(), s.members.end());
          s.subgroup_starts.push_back(s.subgroup_members.size());
          s.subgroup_spaces.push_back(evaluate(s.members, s.member_os, s.member_ot, group.vertex));
        }
      }
      const int i = corner_of_vertex(f, group.vertex);
      const Index slot = tris_[f].tspace_offset + tris_[f].corner[i];
      if (direct_) {
        const Vec3 t = s.subgroup_spaces[l].os;
        direct_[slot] = Direct{t.x, t.y, t.z, group.orient_preserving ? 1.0f : -1.0f};
        continue;
      }
      TSpace& out = tspaces_[slot];
      if (out.counter == 1) {
        out = average(out, s.subgroup_spaces[l]);
        out.counter = 2;
      } else {
        out = s.subgroup_spaces[l];
        out.counter = 1;
      }
      out.orient = group.orient_preserving;
      out.assigned = true;
    }
  }

  // Degenerate triangles borrow the space of the first good corner at the same vertex; a quad
  // with one degenerate triangle fills its missing corner from a corner at the same position.
  void degenerate_epilogue() {
    if (good_ == tris_.size()) return;  // no degenerate triangle, so no quad with one
    std::vector<Index> first_use(vertices_.size(), kNone);  // first good corner per welded vertex
    for (size_t j = good_ * 3; j-- > 0;) first_use[list_[j]] = static_cast<Index>(j);
    for (size_t t = good_; t < tris_.size(); ++t) {
      const TriInfo& tri = tris_[t];
      if (tri.flags & kQuadOneDegenerate) continue;
      for (int i = 0; i < 3; ++i) {
        const Index j = first_use[list_[3 * t + i]];
        if (j == kNone) continue;
        const TriInfo& src = tris_[j / 3];
        const Index to = tri.tspace_offset + tri.corner[i], from = src.tspace_offset + src.corner[j % 3];
        if (direct_)
          direct_[to] = direct_[from];
        else
          tspaces_[to] = tspaces_[from];
      }
    }
    for (size_t t = 0; t < good_; ++t) {
      const TriInfo& tri = tris_[t];
      if ((tri.flags & kQuadOneDegenerate) == 0) continue;
      const int present = (1 << tri.corner[0]) | (1 << tri.corner[1]) | (1 << tri.corner[2]);
      int missing = 0;
      if ((present & 2) == 0)
        missing = 1;
      else if ((present & 4) == 0)
        missing = 2;
      else if ((present & 8) == 0)
        missing = 3;
      const Vec3 target = corner_vertex(tri.face, missing).position;
      for (int i = 0; i < 3; ++i) {
        if (corner_vertex(tri.face, tri.corner[i]).position == target) {
          tspaces_[tri.tspace_offset + missing] = tspaces_[tri.tspace_offset + tri.corner[i]];
          break;
        }
      }
    }
  }

  void emit() {
    if (direct_) return;  // written in place already
    Index slot = 0;
    for (size_t f = 0; f < g_.face_count(); ++f) {
      if (!face_usable(f)) continue;
      for (size_t v = 0; v < g_.face_size(f); ++v, ++slot) {
        const TSpace& ts = tspaces_[slot];
        if (ts.assigned)
          sink_(f, v, TangentSpace{ts.os, ts.orient});
        else
          sink_(f, v, std::nullopt);
      }
    }
  }

  const Source& g_;
  const Sink& sink_;
  Direct* direct_ = nullptr;
  std::vector<Vertex> vertices_;  // welded
  std::vector<Index> list_;       // welded vertex per triangle corner
  std::vector<TriInfo> tris_;
  size_t good_ = 0;
  Index slot_count_ = 0;
  std::vector<Group> groups_;
  std::vector<Index> group_triangles_;
  std::vector<Index> stack_;  // the walk's, reused from group to group
  std::vector<TSpace> tspaces_;
};

// The tangents of a mesh into `out` (replaced), as four floats per corner; false for an invalid
// face layout, leaving `out` as it was.
template <class T>
bool tangents_into(const IrMesh& mesh, std::vector<T>& out) {
  const size_t corners = mesh.corner_count();
  if (corners == 0) {
    out.clear();
    return true;
  }

  const bool all_triangles = mesh.face_sizes.empty();
  if (all_triangles && corners % 3 != 0) return false;
  uint64_t sum = 0;
  for (const uint16_t n : mesh.face_sizes) {
    if (n < 3) return false;
    sum += n;
  }
  if (!all_triangles && sum != corners) return false;

  const MeshSource source(mesh);
  out.clear();
  reserve_fresh(out, corners);
  if (source.all_triangles()) {
    // Every corner is a slot: written in place, without a table of spaces or a sink.
    out.assign(corners, T{0, 0, 0, 0});
    const auto unused = [](size_t, size_t, std::optional<TangentSpace>) {};
    if (!Generator(source, unused, out.data()).run()) std::fill(out.begin(), out.end(), T{1, 0, 0, 1});
    return true;
  }
  // Every corner of a face the method skips keeps the default; the others are all written.
  out.assign(corners, T{1, 0, 0, 1});
  const auto sink = [&](size_t face, size_t corner, std::optional<TangentSpace> space) {
    T& slot = out[source.face_start(face) + corner];
    if (!space) {
      slot = T{0, 0, 0, 0};
      return;
    }
    const Vec3 t = space->tangent;
    slot = T{t.x, t.y, t.z, space->orientation_preserving ? 1.0f : -1.0f};
  };
  Generator(source, sink).run();
  return true;
}

}  // namespace

std::optional<std::vector<Vec4>> generate_tangents(const IrMesh& mesh) {
  std::vector<Vec4> tangents;
  if (!tangents_into(mesh, tangents)) return std::nullopt;
  return tangents;
}

bool generate_tangents_into(const IrMesh& mesh, std::vector<std::array<float, 4>>& out) {
  return tangents_into(mesh, out);
}

void generate_tangent_spaces(const TangentGeometry& geometry, const TangentSink& sink) {
  if (geometry.face_starts.size() < geometry.face_sizes.size()) return;
  const GeometrySource source(geometry);
  Generator(source, sink).run();
}

}  // namespace orvel
