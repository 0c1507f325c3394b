#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvel {

// The vertex split that makes a triangle list manifold at its vertices.
struct MeshConnectivity {
  std::vector<uint32_t> corner_vertices;      // the new vertex of every corner
  std::vector<uint64_t> duplicated_vertices;  // source vertex of each added vertex, in order
};

enum class ConnectivityError : uint8_t {
  TooManyVertices,
  TooManyCorners,
  FaceSizesMustCoverAllCorners
};

// "too many mesh vertices", "too many mesh corners", "face sizes must cover all corners".
std::string_view connectivity_error_text(ConnectivityError error);

// Splits every vertex into one vertex per fan of corners, where corners are joined through edges
// that two faces use in opposite directions (the first two uses of an edge pair up, a third
// starts over). The fan met first in corner order keeps the vertex's own index; the others get
// vertex_count, vertex_count + 1, ... Faces are the corners three at a time (face_count of them,
// the indices holding corner_count entries). A corner whose index is not below vertex_count gets
// kNoHandle (all bits set), so a caller can refuse its triangle. Safe on untrusted input.
Result<MeshConnectivity, ConnectivityError> validate_mesh_connectivity(
    uint64_t vertex_count, uint64_t corner_count, uint64_t face_count,
    std::span<const uint32_t> indices);

}  // namespace orvel
