#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "emesh/halfedge_mesh.h"

namespace orvel {

// Sets the seam byte of every edge with faces on both sides whose two faces give either
// endpoint texture coordinates more than 0.001 apart (squared distance above 1e-6; a NaN
// comparison is no seam); every other edge gets 0. Boundary edges are never seams.
void mark_uv_seams_by_distance(HalfedgeMesh& mesh);

// Marks every interior edge that is not yet a seam as one when its two faces have UV polygons
// of opposite winding (mirrored islands meet there).
void mark_uv_seams_by_winding(HalfedgeMesh& mesh);

// 0 when `enabled` is false; otherwise the signed area of the UV polygon of h's face (of its
// twin's face when h is a boundary halfedge), positive for counter-clockwise UVs; 0 when neither
// side has a face.
float face_signed_uv_area(const HalfedgeMesh& mesh, uint32_t h, bool enabled);

// One 2D offset per segment (start, end): (d.y, -d.x) * width / |d| with d = end - start, or
// (0, 0) when |d| <= 1e-10. For a counter-clockwise loop it points away from the enclosed area.
std::vector<Vec2> segment_offset_normals(std::span<const std::pair<Vec2, Vec2>> segments,
                                         float width);

}  // namespace orvel
