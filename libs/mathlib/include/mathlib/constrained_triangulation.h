#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mathlib/predicates.h"

namespace orvel {

// An incremental constrained Delaunay triangulation of 2D points over exact predicates. The
// triangulation lives inside a large enclosing triangle of three helper vertices; faces that touch
// them make up the outer face. It adds no points of its own. Coordinates must be finite and within
// the range the predicates state. Storage is kept across reset() calls.
class ConstrainedTriangulation {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  struct Face {
    uint32_t v[3];     // counter-clockwise
    uint32_t next[3];  // neighbour across the edge opposite v[i], kNone at the enclosing hull
    bool constrained[3];
  };
  // Edge i of a face runs from v[(i + 1) % 3] to v[(i + 2) % 3]; the face lies on its left.
  struct EdgeRef {
    uint32_t face = kNone;
    uint32_t edge = 0;
  };

  enum class ConstraintResult { Inserted, AlreadyConstrained, CrossesConstraint, ThroughVertex };

  // Starts over with the given points as vertices 0 .. n-1, inserted in order. The points must be
  // pairwise distinct.
  void reset(std::span<const DVec2> points);

  // Makes a-b a constraint edge. Refuses (changing nothing) when the segment crosses the interior of
  // an existing constraint edge or runs through another vertex; crossing is reported first.
  ConstraintResult insert_constraint(uint32_t a, uint32_t b);

  // The face on the left of the edge a -> b, when that edge exists.
  EdgeRef find_edge(uint32_t a, uint32_t b) const;

  size_t vertex_count() const { return real_vertices_; }
  size_t face_count() const { return faces_.size(); }
  const Face& face(uint32_t f) const { return faces_[f]; }
  const DVec2& point(uint32_t v) const { return points_[v]; }
  // True for faces that touch a helper vertex of the enclosing triangle.
  bool is_outer(uint32_t f) const {
    const Face& t = faces_[f];
    return t.v[0] >= real_vertices_ || t.v[1] >= real_vertices_ || t.v[2] >= real_vertices_;
  }

 private:
  void insert_point(uint32_t v);
  uint32_t locate(DVec2 p);
  uint32_t add_face(uint32_t a, uint32_t b, uint32_t c);
  void set_face(uint32_t f, uint32_t a, uint32_t b, uint32_t c);
  void link(uint32_t f, uint32_t edge, uint32_t g);
  void replace_neighbour(uint32_t f, uint32_t old_face, uint32_t new_face);
  void flip(uint32_t f, uint32_t edge);
  void legalize(uint32_t f, uint32_t edge);
  bool is_delaunay(uint32_t f, uint32_t edge) const;
  bool quad_is_convex(uint32_t f, uint32_t edge) const;
  int orient(uint32_t a, uint32_t b, uint32_t c) const { return orient2d(points_[a], points_[b], points_[c]); }

  std::vector<DVec2> points_;
  std::vector<Face> faces_;
  std::vector<uint32_t> vertex_face_;
  std::vector<EdgeRef> stack_;
  std::vector<std::pair<uint32_t, uint32_t>> crossed_;
  std::vector<std::pair<uint32_t, uint32_t>> created_;
  std::vector<std::pair<uint32_t, uint32_t>> queue_;
  uint32_t real_vertices_ = 0;
  uint32_t last_face_ = 0;
};

}  // namespace orvel
