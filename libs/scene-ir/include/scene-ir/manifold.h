#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scene-ir/ir_scene.h"

namespace orvel {

// One face's use of an undirected edge; forward when the face runs from the smaller to the larger
// vertex index.
struct EdgeUse {
  uint64_t face = 0;
  bool forward = false;
};

// Uses of one edge in face order; the first two live inline.
class EdgeUseList {
 public:
  size_t size() const { return count_; }
  const EdgeUse& operator[](size_t i) const { return i < 2 ? inline_[i] : more_[i - 2]; }
  EdgeUse& back() { return count_ <= 2 ? inline_[count_ - 1] : more_.back(); }
  void push_back(EdgeUse use);
  // One use: boundary; two in opposite directions: interior. Anything else is non-manifold.
  bool is_manifold() const { return count_ == 1 || (count_ == 2 && inline_[0].forward != inline_[1].forward); }

 private:
  EdgeUse inline_[2];
  std::vector<EdgeUse> more_;
  size_t count_ = 0;
};

struct EdgeKey {
  uint64_t lo = 0, hi = 0;
  bool operator==(const EdgeKey&) const = default;
};

// Undirected edge -> uses, in a flat open-addressing table. Iteration visits the edges in the
// order they were first added.
class EdgeUseMap {
 public:
  using Entry = std::pair<EdgeKey, EdgeUseList>;

  void reserve(size_t edges);
  EdgeUseList& operator[](const EdgeKey& key);
  const EdgeUseList* find(const EdgeKey& key) const;
  const EdgeUseList& at(const EdgeKey& key) const;
  size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  size_t slot_of(const EdgeKey& key) const;
  void rehash(size_t capacity);
  std::vector<Entry> entries_;
  std::vector<uint64_t> slots_;  // entry index + 1, 0 when free
};

// Maps every undirected edge (smaller vertex, larger vertex) of the faces to its uses. Degenerate
// edges are skipped; a face running over an edge twice counts once, with its later direction.
// Faces that run past the end of indices are ignored.
EdgeUseMap build_edge_use_map(std::span<const uint64_t> indices, std::span<const uint16_t> face_sizes);

// Appends a copy of each listed vertex's position (and colour, when present) in list order and
// returns the index of the first copy (the vertex count before the call).
uint64_t append_vertex_copies(IrMesh& mesh, std::span<const uint64_t> vertices);

// Duplicates vertices and redirects corners so that every edge is used by at most two faces, and
// by two only when they run over it in opposite directions. Faces, attributes and winding are
// untouched. Deterministic. An invalid mesh (see IrMesh::is_valid) is returned unchanged.
void split_non_manifold_edges(IrMesh& mesh);

}  // namespace orvel
