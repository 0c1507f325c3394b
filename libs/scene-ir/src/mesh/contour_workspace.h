#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mathlib/constrained_triangulation.h"
#include "scene-ir/face_repair.h"

namespace orvel {

// Storage of the contour tessellation, cleared (not freed) before each contour.
struct ContourWorkspaceData {
  ConstrainedTriangulation triangulation;
  std::vector<DVec2> projected;       // per contour point
  std::vector<DVec2> unique_points;   // per triangulation vertex
  std::vector<uint32_t> point_vertex;  // per contour point
  std::vector<uint32_t> point_previous;  // previous contour point on the same vertex
  std::vector<uint32_t> vertex_last;     // last contour point per vertex
  std::vector<uint8_t> vertex_uniform;   // all corners on the vertex carry equal attributes
  std::vector<std::array<int64_t, 3>> edge_counts;  // per face edge, in the face's direction
  std::vector<int64_t> winding;
  std::vector<uint8_t> visited;
  std::vector<uint32_t> queue;
  std::vector<std::array<uint32_t, 3>> triangles;
  std::vector<uint32_t> point_slots;  // open addressing over unique_points, kNone when free

  void clear() {
    projected.clear();
    unique_points.clear();
    point_vertex.clear();
    point_previous.clear();
    vertex_last.clear();
    vertex_uniform.clear();
    triangles.clear();
  }
};

}  // namespace orvel
