#include "emesh/mesh_connectivity.h"

#include <array>
#include <numeric>
#include <unordered_map>

#include "emesh/halfedge_mesh.h"

namespace orvel {

namespace {

constexpr std::array<std::string_view, 3> kErrorTexts = {
    "too many mesh vertices", "too many mesh corners", "face sizes must cover all corners"};

// Union-find over corners with path halving.
class Classes {
 public:
  explicit Classes(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }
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
  struct Use {
    uint32_t g, h;
  };
  std::unordered_map<uint64_t, Use> open_edges;
  open_edges.reserve(corners);
  for (uint32_t f = 0; f < face_count; ++f) {
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t g = 3 * f + k, h = 3 * f + (k + 1) % 3;
      const uint32_t l = indices[g], m = indices[h];
      const uint64_t key = (uint64_t{std::min(l, m)} << 32) | std::max(l, m);
      auto it = open_edges.find(key);
      if (it == open_edges.end()) {
        open_edges.emplace(key, Use{g, h});
        continue;
      }
      const Use stored = it->second;
      open_edges.erase(it);
      if (indices[stored.g] == m && indices[stored.h] == l) {
        classes.join(g, stored.h);
        classes.join(h, stored.g);
      }
    }
  }

  MeshConnectivity out;
  out.corner_vertices.assign(corners, kNoHandle);
  std::vector<bool> claimed(vertex_count, false);
  std::vector<uint32_t> class_vertex(corners, kNoHandle);
  for (uint32_t c = 0; c < corners; ++c) {
    const uint32_t root = classes.find(c);
    if (root == c) {  // the first corner of its class in corner order
      const uint32_t s = indices[c];
      if (s >= vertex_count) continue;  // no vertex: the class keeps kNoHandle
      if (!claimed[s]) {
        claimed[s] = true;
        class_vertex[c] = s;
      } else {
        const uint64_t added = vertex_count + out.duplicated_vertices.size();
        if (added > 0xFFFFFFFEull) return Err{ConnectivityError::TooManyVertices};
        class_vertex[c] = static_cast<uint32_t>(added);
        out.duplicated_vertices.push_back(s);
      }
    }
    out.corner_vertices[c] = class_vertex[root];
  }
  return out;
}

}  // namespace orvel
