/*
 * Rebuilds faces that repeat vertices into faces without repeats and drops duplicates. A face is
 * first reduced by collapsing consecutive repeats and extra laps. What is left is stored directly
 * or, if a vertex still repeats or merged corners disagree, cut into triangles by the contour
 * tessellation. Each stored face passes through a FaceSet keyed by its canonical vertex cycle.
 * Triangles that need no repair have a shorter path into such a set, so a caller that uses one set
 * for both finds duplicates across them.
 */
#include "scene-ir/face_repair.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/huge_pages.h"

namespace orvel {

// The optional arrays present here decide what gets copied for each repaired face, so the result
// must be filled from the same mesh or one that has the same arrays.
RepairedFaces RepairedFaces::matching(const IrMesh& mesh) {
  RepairedFaces out;
  if (mesh.uvs) out.uvs.emplace();
  if (mesh.normals) out.normals.emplace();
  if (mesh.tangents) out.tangents.emplace();
  if (mesh.materials) out.materials.emplace();
  return out;
}

namespace {

inline size_t mix(size_t h, uint64_t v) {
  h ^= static_cast<size_t>(v * 0x9E3779B97F4A7C15ull);
  h = (h << 7 | h >> 57) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

size_t cycle_hash(std::span<const uint64_t> c) {
  size_t h = c.size();
  for (uint64_t v : c) h = mix(h, v);
  return h;
}

}  // namespace

// Returns true when the cycle is new. Up to four vertices that all fit in 32 bits go to the
// compact table, other cycles to the large one.
bool FaceSet::insert(std::span<const uint64_t> cycle) {
  if (cycle.size() > 4) return insert_large(cycle);
  SmallCycle key;
  key.length = static_cast<uint32_t>(cycle.size());
  for (size_t i = 0; i < cycle.size(); ++i) {
    if (cycle[i] > 0xFFFFFFFFu) return insert_large(cycle);  // the same cycle always goes there
    key.v[i] = static_cast<uint32_t>(cycle[i]);
  }
  // At most half the slots are used, so every probe ends: 64 slots hold 32 cycles and the 33rd
  // doubles the table.
  if ((small_.size() + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  const size_t hash = cycle_hash(cycle);
  const uint64_t tag = tag_of(hash);
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint64_t held = slots_[slot];
    if (held == 0) {
      // Past 2^32 - 1 small cycles their numbers no longer fit beside the tag: the rest go to the
      // large table, which is asked after this one, so a cycle is still found wherever it went.
      if (small_.size() >= kIndexMask) return insert_large(cycle);
      small_.push_back(key);
      slots_[slot] = tag | small_.size();
      return true;
    }
    // The tag filters out other cycles before small_ is read; the full comparison decides, since
    // tags can coincide.
    if ((held & ~kIndexMask) == tag && small_[(held & kIndexMask) - 1] == key) return false;
  }
}

// This is a hint that changes no state. If the table grows before the matching insert, the fetched
// slot is merely of no use.
void FaceSet::prefetch(std::span<const uint64_t> cycle) const {
  if (cycle.size() > 4 || slots_.empty()) return;
  __builtin_prefetch(slots_.data() + (cycle_hash(cycle) & (slots_.size() - 1)));
}

void FaceSet::reserve(size_t faces) {
  reserve_claimed(small_, faces);  // duplicates are not kept, so this is the most there can be
  size_t capacity = 64;
  while (capacity < faces * 2) capacity *= 2;
  if (capacity > slots_.size()) {
    // grow() doubles the current size, so half the target is set first. For 100 faces the target
    // is 256: resize to 128, then grow.
    slots_.resize(capacity / 2);
    grow();
  }
}

void FaceSet::grow() {
  const size_t capacity = std::max<size_t>(64, slots_.size() * 2);
  slots_ = {};
  reserve_fresh(slots_, capacity);
  slots_.assign(capacity, 0);
  const size_t mask = slots_.size() - 1;
  for (size_t i = 0; i < small_.size(); ++i) {
    const SmallCycle& c = small_[i];
    // Widened back to 64 bits so that cycle_hash gives the same value as in insert; otherwise
    // lookups would start at another slot.
    const std::array<uint64_t, 4> wide = {c.v[0], c.v[1], c.v[2], c.v[3]};
    const size_t hash = cycle_hash({wide.data(), c.length});
    size_t slot = hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = tag_of(hash) | (i + 1);
  }
}

bool FaceSet::insert_large(std::span<const uint64_t> cycle) {
  if ((large_.size() + 1) * 2 > large_slots_.size()) grow_large();
  const size_t mask = large_slots_.size() - 1;
  for (size_t slot = cycle_hash(cycle) & mask;; slot = (slot + 1) & mask) {
    if (large_slots_[slot] == 0) {
      large_.push_back({large_pool_.size(), cycle.size()});
      large_pool_.insert(large_pool_.end(), cycle.begin(), cycle.end());
      large_slots_[slot] = large_.size();
      return true;
    }
    if (std::ranges::equal(large_cycle(large_[large_slots_[slot] - 1]), cycle)) return false;
  }
}

void FaceSet::grow_large() {
  large_slots_.assign(std::max<size_t>(64, large_slots_.size() * 2), 0);
  const size_t mask = large_slots_.size() - 1;
  for (size_t i = 0; i < large_.size(); ++i) {
    size_t slot = cycle_hash(large_cycle(large_[i])) & mask;
    while (large_slots_[slot] != 0) slot = (slot + 1) & mask;
    large_slots_[slot] = i + 1;
  }
}

bool corners_match(const IrMesh& mesh, uint64_t a, uint64_t b) {
  if (mesh.indices[a] != mesh.indices[b]) return false;
  if (mesh.uvs && !((*mesh.uvs)[a] == (*mesh.uvs)[b])) return false;
  if (mesh.normals && !((*mesh.normals)[a] == (*mesh.normals)[b])) return false;
  if (mesh.tangents && !((*mesh.tangents)[a] == (*mesh.tangents)[b])) return false;
  return true;
}

namespace {

// Starts at the smallest vertex and goes towards its smaller neighbour, so rotated and reversed
// copies of a face give one key: 7 3 9 5 becomes 3 7 5 9. This relies on the vertices being
// distinct.
void canonical_cycle(const IrMesh& mesh, std::span<const uint64_t> corners, std::vector<uint64_t>& cycle) {
  const size_t k = corners.size();
  auto w = [&](size_t i) { return mesh.indices[corners[i]]; };
  size_t b = 0;
  for (size_t i = 1; i < k; ++i)
    if (w(i) < w(b)) b = i;
  const bool forwards = w((b + 1) % k) < w((b + k - 1) % k);
  cycle.clear();
  for (size_t i = 0; i < k; ++i) cycle.push_back(forwards ? w((b + i) % k) : w((b + k - i) % k));
}

bool has_repeated_vertex(const IrMesh& mesh, std::span<const uint64_t> list) {
  if (list.size() <= 16) {
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j)
        if (mesh.indices[list[i]] == mesh.indices[list[j]]) return true;
    return false;
  }
  std::unordered_set<uint64_t> seen;
  seen.reserve(list.size());
  for (uint64_t c : list)
    if (!seen.insert(mesh.indices[c]).second) return true;
  return false;
}

}  // namespace

// The canonical cycle serves only as the key: the corners are written in the order given. A
// duplicate is dropped with its attributes, even if it runs the other way round, so the first face
// to arrive wins.
void canonicalize_repaired_face(const IrMesh& mesh, RepairedFaces& out, FaceSet& faces,
                                std::span<const uint64_t> corners, uint64_t face) {
  thread_local std::vector<uint64_t> cycle;
  canonical_cycle(mesh, corners, cycle);
  if (!faces.insert(cycle)) return;
  out.face_sizes.push_back(static_cast<uint16_t>(corners.size()));
  for (uint64_t c : corners) {
    out.indices.push_back(mesh.indices[c]);
    if (out.uvs) out.uvs->push_back((*mesh.uvs)[c]);
    if (out.normals) out.normals->push_back((*mesh.normals)[c]);
    if (out.tangents) out.tangents->push_back((*mesh.tangents)[c]);
  }
  if (out.materials) out.materials->push_back((*mesh.materials)[face]);
}

namespace {

// The canonical cycle of a triangle with three distinct vertices: from the smallest vertex,
// towards the smaller of its two neighbours. Nothing for any other face.
std::optional<std::array<uint64_t, 3>> triangle_cycle(const IrMesh& mesh, uint64_t first, uint64_t count) {
  if (count != 3) return std::nullopt;
  const uint64_t a = mesh.indices[first], b = mesh.indices[first + 1], c = mesh.indices[first + 2];
  if (a == b || b == c || a == c) return std::nullopt;
  if (a < b && a < c) return b < c ? std::array<uint64_t, 3>{a, b, c} : std::array<uint64_t, 3>{a, c, b};
  // Here a is not the smallest, so b < c makes b the smallest. The result must equal that of
  // canonical_cycle, or the two paths would miss each other's duplicates: 8 2 5 gives 2 5 8 in
  // both.
  if (b < c) return c < a ? std::array<uint64_t, 3>{b, c, a} : std::array<uint64_t, 3>{b, a, c};
  return a < b ? std::array<uint64_t, 3>{c, a, b} : std::array<uint64_t, 3>{c, b, a};
}

}  // namespace

// An empty result means the face is not a triangle with three distinct vertices and nothing was
// inserted; true means a first appearance, false a duplicate.
std::optional<bool> keep_triangle_as_is(const IrMesh& mesh, uint64_t first, uint64_t count, FaceSet& faces) {
  const std::optional<std::array<uint64_t, 3>> cycle = triangle_cycle(mesh, first, count);
  if (!cycle) return std::nullopt;
  return faces.insert(*cycle);
}

void prefetch_triangle(const IrMesh& mesh, uint64_t first, uint64_t count, const FaceSet& faces) {
  if (const std::optional<std::array<uint64_t, 3>> cycle = triangle_cycle(mesh, first, count))
    faces.prefetch(*cycle);
}

Result<void, MeshPreparationErrorKind> repair_face(const IrMesh& mesh, uint64_t face, uint64_t first, uint64_t count,
                                                    RepairedFaces& out, FaceRepairState& state) {
  using Tag = MeshPreparationErrorKind::Tag;
  auto vertex = [&](uint64_t corner) { return mesh.indices[corner]; };
  std::vector<uint64_t>& list = state.list;
  list.clear();
  bool conflict = false;

  // Consecutive repeats of one vertex collapse to their first corner.
  for (uint64_t c = first; c < first + count; ++c) {
    if (!list.empty() && vertex(c) == vertex(list.back())) {
      if (!corners_match(mesh, list.back(), c)) conflict = true;
      continue;
    }
    list.push_back(c);
  }
  // The contour is closed, so a last corner on the starting vertex is a repeat too. One removal is
  // enough, as the corner before it is already on another vertex.
  if (list.size() > 1 && vertex(list.front()) == vertex(list.back())) {
    const uint64_t removed = list.back();
    list.pop_back();
    if (!corners_match(mesh, list.front(), removed)) conflict = true;
  }
  if (list.size() <= 2) return {};

  // A face that runs several times around one cycle keeps one pass.
  size_t m = 0;
  // The first return to the starting vertex gives the lap length: A B C A B C has m = 3 and
  // shrinks to A B C.
  for (size_t i = 1; i < list.size(); ++i)
    if (vertex(list[i]) == vertex(list[0])) {
      m = i;
      break;
    }
  if (m > 0 && list.size() % m == 0) {
    bool repeats = true;
    for (size_t k = m; k < list.size() && repeats; ++k) repeats = vertex(list[k]) == vertex(list[k % m]);
    if (repeats) {
      for (size_t k = m; k < list.size(); ++k)
        if (!corners_match(mesh, list[k], list[k % m]))
          return Err{MeshPreparationErrorKind{Tag::ConflictingRedundantCorners, {}}};
      list.resize(m);
    }
  }
  // A B A B has shrunk to A B by now, which encloses nothing, so the face vanishes without an
  // error.
  if (list.size() <= 2) return {};

  const bool needs_tessellation = conflict || has_repeated_vertex(mesh, list);
  if (!needs_tessellation) {
    canonicalize_repaired_face(mesh, out, state.faces, list, face);
    return {};
  }
  if (conflict) {
    // Every corner's attributes must reach the tessellation.
    list.clear();
    for (uint64_t c = first; c < first + count; ++c) list.push_back(c);
  }
  if (!state.workspace) state.workspace = make_contour_workspace();
  std::vector<Vec3>& contour = state.contour;
  contour.clear();
  for (uint64_t c : list) contour.push_back(mesh.positions[vertex(c)]);
  auto triangles = tessellate_contour(*state.workspace, contour, list, mesh);
  if (!triangles) return Err{MeshPreparationErrorKind{Tag::Contour, triangles.error()}};
  for (const auto& t : *triangles) {
    // contour and list run in parallel, so a contour position from the tessellation also selects
    // the mesh corner.
    const uint64_t corners[3] = {list[t[0]], list[t[1]], list[t[2]]};
    canonicalize_repaired_face(mesh, out, state.faces, corners, face);
  }
  return {};
}

}  // namespace orvel
