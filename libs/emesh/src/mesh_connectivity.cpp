#include "emesh/mesh_connectivity.h"

#include <array>
#include <bit>

#include "base/huge_pages.h"
#include "emesh/halfedge_mesh.h"

namespace orvel {

namespace {

constexpr std::array<std::string_view, 3> kErrorTexts = {
    "too many mesh vertices", "too many mesh corners", "face sizes must cover all corners"};

// Union-find over corners with path halving.
class Classes {
 public:
  explicit Classes(size_t n) {
    reserve_fresh(parent_, n);  // written once, so not cleared first
    for (size_t i = 0; i < n; ++i) parent_.push_back(static_cast<uint32_t>(i));
  }
  uint32_t find(uint32_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void join(uint32_t a, uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<uint32_t> parent_;
};

// The edges used once so far, by key (an edge's next use pairs with the open one and closes it
// again), in a flat open-addressing table that only grows with the number open at once. A key
// has its smaller vertex on top, so one with a larger top half never occurs: two such values
// mark free and closed slots.
class OpenEdges {
 public:
  struct Use {
    uint32_t g, h;
  };

  // True with the open use of `key` in `stored`, which is closed; or false, and `use` is opened.
  // An out-parameter: an optional's flag byte, written and read back beside the use, stalled
  // every call.
  bool close_or_open(uint64_t key, Use use, Use& stored) {
    Slot* reusable = nullptr;
    for (size_t i = (key * 0x9E3779B97F4A7C15ull) >> shift_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.key == key) {
        slot.key = kClosed;
        --open_;
        stored = slot.use;
        return true;
      }
      if (slot.key == kClosed && !reusable) reusable = &slot;
      if (slot.key == kFree) {
        if (!reusable) {
          reusable = &slot;
          ++taken_;
        }
        break;
      }
    }
    *reusable = {key, use};
    ++open_;
    if (2 * taken_ > slots_.size()) rebuild();
    return false;
  }

 private:
  struct Slot {
    uint64_t key;
    Use use;
  };
  static constexpr uint64_t kFree = uint64_t{1} << 32, kClosed = uint64_t{2} << 32;

  // Drops the closed slots, doubling the table when more than a quarter of it is open.
  void rebuild() {
    std::vector<Slot> old = std::move(slots_);
    const size_t size = 4 * open_ > old.size() ? 2 * old.size() : old.size();
    shift_ = 64 - std::countr_zero(size);
    mask_ = size - 1;
    slots_.assign(size, Slot{kFree, {}});
    taken_ = open_;
    for (const Slot& s : old) {
      if (s.key == kFree || s.key == kClosed) continue;
      size_t i = (s.key * 0x9E3779B97F4A7C15ull) >> shift_;
      while (slots_[i].key != kFree) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(size_t{1} << 12, Slot{kFree, {}});
  int shift_ = 64 - 12;
  size_t mask_ = (size_t{1} << 12) - 1;
  size_t open_ = 0;   // slots holding an open use
  size_t taken_ = 0;  // slots not free: open or closed
};

}  // namespace

std::string_view connectivity_error_text(ConnectivityError error) {
  return kErrorTexts[static_cast<size_t>(error)];
}

Result<MeshConnectivity, ConnectivityError> validate_mesh_connectivity(
    uint64_t vertex_count, uint64_t corner_count, uint64_t face_count,
    std::span<const uint32_t> indices) {
  if (vertex_count > 0xFFFFFFFFull) return Err{ConnectivityError::TooManyVertices};
  if (corner_count > 0xFFFFFFFFull) return Err{ConnectivityError::TooManyCorners};
  if (face_count * 3 != corner_count || indices.size() < corner_count)
    return Err{ConnectivityError::FaceSizesMustCoverAllCorners};

  const uint32_t corners = static_cast<uint32_t>(corner_count);
  Classes classes(corners);
  OpenEdges open_edges;
  for (uint32_t f = 0; f < face_count; ++f) {
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t g = 3 * f + k, h = 3 * f + (k + 1) % 3;
      const uint32_t l = indices[g], m = indices[h];
      const uint64_t key = (uint64_t{std::min(l, m)} << 32) | std::max(l, m);
      OpenEdges::Use stored;
      if (!open_edges.close_or_open(key, {g, h}, stored)) continue;
      if (indices[stored.g] == m && indices[stored.h] == l) {
        classes.join(g, stored.h);
        classes.join(h, stored.g);
      }
    }
  }

  // A class's root is its smallest corner, met first in corner order: the other corners take
  // the vertex it was given, read back from the output.
  MeshConnectivity out;
  reserve_fresh(out.corner_vertices, corners);
  std::vector<bool> claimed(vertex_count, false);
  for (uint32_t c = 0; c < corners; ++c) {
    const uint32_t root = classes.find(c);
    if (root != c) {
      out.corner_vertices.push_back(out.corner_vertices[root]);
      continue;
    }
    const uint32_t s = indices[c];
    uint32_t vertex = kNoHandle;  // no vertex: the class keeps none
    if (s < vertex_count) {
      if (!claimed[s]) {
        claimed[s] = true;
        vertex = s;
      } else {
        const uint64_t added = vertex_count + out.duplicated_vertices.size();
        if (added > 0xFFFFFFFEull) return Err{ConnectivityError::TooManyVertices};
        vertex = static_cast<uint32_t>(added);
        out.duplicated_vertices.push_back(s);
      }
    }
    out.corner_vertices.push_back(vertex);
  }
  return out;
}

}  // namespace orvel
